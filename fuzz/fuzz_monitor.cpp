// The monitor protocol's readers on any bytes, as the node reads a client
// (first byte's low bit clear) or as a viewer reads a node (set). Whatever
// is taken as a message encodes back to the very bytes it was read from,
// except an info line (its name is given back without tabs and line ends)
// and a first-protocol node's hello; a reader never takes more than it got,
// and bytes fed in pieces give the same messages as fed whole.
#include "host/codec/monitor_protocol.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace wire = kestrel::host::codec::wire;

void check(bool ok) {
    if (!ok) std::abort();
}

std::string encoded(const wire::ClientMessage& m) {
    switch (m.kind) {
    case wire::ClientMessage::Kind::hello: return wire::encodeHello(m.request, m.version);
    case wire::ClientMessage::Kind::key: return wire::encodeKey(m.keyWord);
    case wire::ClientMessage::Kind::shellDone: return wire::encodeShellDone();
    }
    std::abort();
}

// Empty where the bytes need not come back as they were.
std::string encoded(const wire::NodeMessage& m) {
    switch (m.kind) {
    case wire::NodeMessage::Kind::hello:
        return m.version == wire::unversionedProtocol ? "" : wire::encodeNodeHello(m.version);
    case wire::NodeMessage::Kind::refusal: return "E" + m.text + "\n";
    case wire::NodeMessage::Kind::info: return "";
    case wire::NodeMessage::Kind::screen: return wire::encodeScreen(m.screen);
    case wire::NodeMessage::Kind::bell: return wire::encodeBell();
    case wire::NodeMessage::Kind::shell: return wire::encodeShell();
    }
    std::abort();
}

// Takes messages from the front of `in` until it needs more or is bad; the
// messages' own encodings, one after the other, and where it stopped.
template <typename Message>
std::vector<std::string> takeAll(std::string_view in, std::size_t& at, bool& bad) {
    std::vector<std::string> out;
    at = 0;
    bad = false;
    for (;;) {
        Message m;
        std::size_t used = 0;
        wire::Take t;
        if constexpr (std::is_same_v<Message, wire::ClientMessage>)
            t = wire::takeClientMessage(in.substr(at), used, m);
        else
            t = wire::takeNodeMessage(in.substr(at), used, m);
        if (t == wire::Take::more) return out;
        if (t == wire::Take::bad) {
            bad = true;
            return out;
        }
        check(used > 0 && used <= in.size() - at);
        std::string back = encoded(m);
        if (!back.empty()) check(back == in.substr(at, used));
        if constexpr (std::is_same_v<Message, wire::NodeMessage>) {
            if (m.kind == wire::NodeMessage::Kind::info) {
                // The line read again from its own encoding is the same node,
                // with tabs in the name as spaces.
                wire::NodeMessage again;
                std::size_t used2 = 0;
                std::string enc = wire::encodeInfo(m.info);
                check(wire::takeNodeMessage(enc, used2, again) == wire::Take::message);
                wire::NodeInfoLine expected = m.info;
                for (char& ch : expected.name)
                    if (ch == '\t' || ch == '\r') ch = ' ';
                check(used2 == enc.size() && again.info == expected);
            }
            if (m.kind == wire::NodeMessage::Kind::screen)
                check(m.screen.cells.size() ==
                      static_cast<std::size_t>(m.screen.columns * m.screen.rows * 2));
        }
        out.push_back(std::string(in.substr(at, used)));
        at += used;
    }
}

template <typename Message> void run(std::string_view in, std::size_t split) {
    std::size_t at = 0;
    bool bad = false;
    std::vector<std::string> whole = takeAll<Message>(in, at, bad);
    // Fed as a reader is: the first piece, then what it left with the rest.
    std::size_t at1 = 0, at2 = 0;
    bool bad1 = false, bad2 = false;
    std::vector<std::string> first = takeAll<Message>(in.substr(0, split), at1, bad1);
    if (bad1) return; // the whole input is bad at the same place, checked above
    std::string rest = std::string(in.substr(at1));
    std::vector<std::string> second = takeAll<Message>(rest, at2, bad2);
    first.insert(first.end(), second.begin(), second.end());
    check(first == whole && bad2 == bad && at1 + at2 == at);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::string_view in(reinterpret_cast<const char*>(data + 1), size - 1);
    std::size_t split = data[0] % size;
    if (split > in.size()) split = in.size();
    if ((data[0] & 1) == 0)
        run<wire::ClientMessage>(in, split);
    else
        run<wire::NodeMessage>(in, split);
    return 0;
}
