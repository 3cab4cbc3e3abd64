/*
 * Finds the nodes that are running in a door directory and prints them as a table. listNodes()
 * opens the folder, runningNodes() asks each node socket in it for its details and sorts the
 * answers by number, and formatNodeList() lays them out as text. A socket that gives no answer is
 * left out without a message. The attach command uses runningNodes() too and depends on its order.
 */
#include "sysop/commands.h"

#include "host/linux/monitor_client.h"
#include "host/linux/sysop_dir.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <iostream>

namespace kestrel::sysop {

namespace wire = host::linuxhost::wire;

namespace {

std::string clockTime(std::time_t t) {
    std::tm tm{};
    ::localtime_r(&t, &tm);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d", tm.tm_hour, tm.tm_min);
    return buf;
}

} // namespace

std::vector<RunningNode> runningNodes(int dirFd) {
    std::vector<RunningNode> nodes;
    for (const std::string& name : wire::nodeSockets(dirFd)) {
        RunningNode n;
        n.socketName = name;
        if (host::linuxhost::askNodeInfo(dirFd, name, n.info)) nodes.push_back(n);
    }
    // The sort must be stable: nodes with the same number keep the order of nodeSockets(), and
    // findNode() takes the first of them as the oldest.
    std::stable_sort(nodes.begin(), nodes.end(), [](const RunningNode& a, const RunningNode& b) {
        return a.info.node < b.info.node;
    });
    return nodes;
}

std::string formatNodeList(const std::vector<RunningNode>& nodes) {
    std::string out = "NODE  CALLER                          LEFT   SINCE  VIEWERS\n";
    for (const auto& n : nodes) {
        char head[16];
        if (n.info.node == 0)
            std::snprintf(head, sizeof head, "%4s  ", "-");
        else
            std::snprintf(head, sizeof head, "%4d  ", n.info.node);
        std::string name = n.info.node == 0 ? "(starting)" : n.info.name;
        // Pad by characters, not bytes: the name is UTF-8.
        std::size_t chars = 0;
        // Continuation bytes (10xxxxxx) are not counted. "Zoë" is four bytes but three characters,
        // so it gets 27 spaces. A name over 30 characters is not cut and pushes its own row to the
        // right.
        for (char c : name)
            if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++chars;
        while (chars < 30) {
            name += ' ';
            ++chars;
        }
        char tail[64];
        std::snprintf(tail, sizeof tail, "  %4d m  %s  %d\n", n.info.minutesLeft,
                      clockTime(n.info.since).c_str(), n.info.viewers);
        out += head + name + tail;
    }
    return out;
}

int listNodes(const std::string& doorDir) {
    std::string error;
    int dir = host::linuxhost::openSysopDir(doorDir, false, error);
    // errno is read straight after the open, before another call can change it. A missing folder
    // gives the bare heading and exit code 0; other failures give 1.
    if (dir < 0 && errno == ENOENT) {
        // No node has run here yet.
        std::cout << formatNodeList({});
        return 0;
    }
    if (dir < 0) {
        std::cerr << programName << ": " << error << "\n";
        return 1;
    }
    std::cout << formatNodeList(runningNodes(dir));
    host::linuxhost::closeSysopDir(dir);
    return 0;
}

} // namespace kestrel::sysop
