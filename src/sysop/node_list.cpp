/*
 * Asks the nodes of one door directory about themselves and prints the answers as a table.
 * listNodes opens the folder, runningNodes makes an entry from each socket whose node has not
 * ended, and formatNodeList lays the entries out without any input or output of its own. A node
 * that does not answer stays in the table and turns the exit code into 1.
 */
#include "sysop/commands.h"

#include "host/monitor/sysop_dir.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <map>

namespace kestrel::sysop {

using host::monitor::NodeAnswer;

namespace {

// Local time of day with no date: a node running since yesterday shows just the hour and minute it
// began.
std::string clockTime(std::time_t t) {
    std::tm tm{};
    ::localtime_r(&t, &tm);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d", tm.tm_hour, tm.tm_min);
    return buf;
}

// Pads a UTF-8 text to `width` characters.
std::string padded(std::string text, std::size_t width) {
    std::size_t chars = 0;
    // Bytes of the form 10xxxxxx continue a character and are not counted: "é" is C3 A9, two bytes
    // but one character. A text already longer than the width comes back uncut.
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++chars;
    while (chars < width) {
        text += ' ';
        ++chars;
    }
    return text;
}

} // namespace

std::vector<RunningNode> runningNodes(int dirFd) {
    std::vector<RunningNode> nodes;
    for (const std::string& name : host::monitor::nodeSockets(dirFd)) {
        RunningNode n;
        n.socketName = name;
        n.pid = host::monitor::pidOfSocket(name);
        n.answer = host::monitor::askNodeInfo(dirFd, name, n.info, n.why);
        if (n.answer == NodeAnswer::gone) continue; // ended while we looked
        nodes.push_back(n);
    }
    // Counted in full before marking, since each holder of a shared number gets the mark: nodes 2,
    // 2 and 5 give counts of 2 and 1, and both 2s are marked. Number 0 is a node still starting,
    // and several of those are no clash.
    std::map<int, int> users;
    for (const auto& n : nodes)
        if (n.answer == NodeAnswer::answered && n.info.node != 0) ++users[n.info.node];
    for (auto& n : nodes)
        n.sharedNumber =
            n.answer == NodeAnswer::answered && n.info.node != 0 && users[n.info.node] > 1;
    // Stable, so nodes with the same number keep the order in which nodeSockets gave them.
    // Starting nodes, with number 0, come first.
    std::stable_sort(nodes.begin(), nodes.end(), [](const RunningNode& a, const RunningNode& b) {
        bool aRead = a.answer == NodeAnswer::answered, bRead = b.answer == NodeAnswer::answered;
        if (aRead != bRead) return aRead;
        return a.info.node < b.info.node;
    });
    return nodes;
}

std::string formatNodeList(const std::vector<RunningNode>& nodes) {
    std::string out = "NODE  PID      CALLER                          LEFT   SINCE  VIEWERS\n";
    bool shared = false;
    for (const auto& n : nodes) {
        char head[32];
        if (n.answer != NodeAnswer::answered) {
            const char* what = n.answer == NodeAnswer::busy ? "(busy: it did not answer)"
                                                            : "(not read: see the message)";
            std::snprintf(head, sizeof head, "%4s  %-7d  ", "?", n.pid);
            out += head + std::string(what) + "\n";
            continue;
        }
        // Each form of head is 15 characters wide for a PID of up to 7 digits, which puts the name
        // under CALLER.
        if (n.info.node == 0)
            std::snprintf(head, sizeof head, "%4s  %-7d  ", "-", n.pid);
        else
            std::snprintf(head, sizeof head, "%4d%c %-7d  ", n.info.node,
                          n.sharedNumber ? '*' : ' ', n.pid);
        shared = shared || n.sharedNumber;
        std::string name = padded(n.info.node == 0 ? "(starting)" : n.info.name, 30);
        char tail[64];
        std::snprintf(tail, sizeof tail, "  %4d m  %s  %d\n", n.info.minutesLeft,
                      clockTime(n.info.since).c_str(), n.info.viewers);
        out += head + name + tail;
    }
    if (shared)
        out += "* two or more processes run with this node number: attach pid:PID picks one\n";
    return out;
}

int listNodes(const std::string& doorDir) {
    std::optional<host::linuxhost::Fd> dir = openFolder(doorDir, false, true);
    // openFolder has already written the reason.
    if (!dir) return 1;
    if (!dir->valid()) {
        // No node has run here yet.
        std::cout << formatNodeList({});
        return 0;
    }
    std::vector<RunningNode> nodes = runningNodes(dir->get());
    dir->reset();
    std::cout << formatNodeList(nodes);
    int code = 0;
    for (const auto& n : nodes) {
        // The reasons go to standard error, after the whole table, so redirected output holds the
        // table alone.
        if (n.answer == NodeAnswer::answered) continue;
        std::cerr << programName << ": " << doorDir << "/" << host::monitor::sysopDirName << "/"
                  << n.socketName << ": " << n.why << "\n";
        code = 1;
    }
    return code;
}

} // namespace kestrel::sysop
