// The telnet decoder on any bytes, in two pieces split where the input says,
// as a door that leads (its offers made first) or one that only answers.
#include "host/codec/telnet.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using kestrel::host::codec::TelnetCodec;
namespace telnet = kestrel::host::codec::telnet;

void check(bool ok) {
    if (!ok) std::abort();
}

bool weDo(std::uint8_t o) {
    return o == telnet::echo || o == telnet::suppressGoAhead || o == telnet::binary;
}
bool weAccept(std::uint8_t o) {
    return o == telnet::suppressGoAhead || o == telnet::binary;
}

// What the door last said of each option, on each side: 0 nothing yet, else
// the verb. A second WILL (or DO) with no WONT (DONT) from either side
// between is an answer twice: a side that agreed already, or whose offer is
// open, says nothing. The far end's WONT or DONT is seen as its three bytes
// in the input (a real command always is; a look-alike in data only makes
// the check weaker).
struct Said {
    std::array<std::uint8_t, 256> local{}, remote{};
    void take(std::uint8_t verb, std::uint8_t option) {
        bool forLocal = verb == telnet::will || verb == telnet::wont;
        check(forLocal || verb == telnet::doOption || verb == telnet::dont);
        std::uint8_t& last = forLocal ? local[option] : remote[option];
        if (verb == telnet::will || verb == telnet::doOption) check(last != verb);
        last = verb;
    }
    void takeAll(const std::string& commands) {
        check(commands.size() % 3 == 0);
        for (std::size_t i = 0; i < commands.size(); i += 3) {
            check(static_cast<std::uint8_t>(commands[i]) == telnet::iac);
            take(static_cast<std::uint8_t>(commands[i + 1]),
                 static_cast<std::uint8_t>(commands[i + 2]));
        }
    }
    void peerTurnsOff(const std::uint8_t* in, std::size_t i) {
        if (i < 2 || in[i - 2] != telnet::iac) return;
        if (in[i - 1] == telnet::dont) local[in[i]] = 0;
        if (in[i - 1] == telnet::wont) remote[in[i]] = 0;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool leads = (data[0] & 0x80) != 0;
    const std::uint8_t* in = data + 1;
    const std::size_t count = size - 1;
    std::size_t split = data[0] % size;
    if (split > count) split = count;

    TelnetCodec codec;
    std::string offers;
    if (leads) {
        codec.lead(offers);
        check(offers.size() == 9);
    }
    std::string out, reply;
    codec.decode(in, split, out, reply);
    codec.decode(in + split, count - split, out, reply);
    // Decoding never makes data, and each answer is one three-byte command
    // for a three-byte request: the answers to any input are at most its size.
    check(out.size() <= count);
    check(reply.size() <= count);
    // Where the input is cut changes nothing. Byte by byte, every byte gives
    // at most one whole answer; an answer agrees with the state it leaves, is
    // for a change (never for the state in force) and is not said twice.
    TelnetCodec bytewise;
    Said said;
    std::string offers2, out2, reply2;
    if (leads) bytewise.lead(offers2);
    said.takeAll(offers2);
    for (std::size_t i = 0; i < count; ++i) {
        const TelnetCodec before = bytewise;
        std::string answer;
        bytewise.decode(in + i, 1, out2, answer);
        said.peerTurnsOff(in, i);
        check(answer.empty() || answer.size() == 3);
        if (answer.size() == 3) {
            check(static_cast<std::uint8_t>(answer[0]) == telnet::iac);
            auto verb = static_cast<std::uint8_t>(answer[1]);
            auto o = static_cast<std::uint8_t>(answer[2]);
            bool local = verb == telnet::will || verb == telnet::wont;
            bool was = local ? before.localOption(o) : before.remoteOption(o);
            bool now = local ? bytewise.localOption(o) : bytewise.remoteOption(o);
            if (verb == telnet::will || verb == telnet::doOption) check(!was && now);
            if (verb == telnet::wont) check(!now && (was || !weDo(o)));
            if (verb == telnet::dont) check(!now && (was || !weAccept(o)));
            said.take(verb, o);
        }
        reply2 += answer;
    }
    check(offers2 == offers && out2 == out && reply2 == reply);
    for (int option = 0; option < 256; ++option) {
        auto o = static_cast<std::uint8_t>(option);
        check(codec.localOption(o) == bytewise.localOption(o));
        check(codec.remoteOption(o) == bytewise.remoteOption(o));
        // Only what this side does or accepts is ever in force.
        if (codec.localOption(o)) check(weDo(o));
        if (codec.remoteOption(o)) check(weAccept(o));
    }
    // Whatever the decoder gives back survives encoding and decoding again,
    // apart from a CR that a following LF or NUL would fold.
    std::string enc, again, reply3;
    TelnetCodec::encode(reinterpret_cast<const std::uint8_t*>(out.data()), out.size(), enc);
    TelnetCodec fresh;
    fresh.decode(reinterpret_cast<const std::uint8_t*>(enc.data()), enc.size(), again, reply3);
    check(reply3.empty() && again.size() <= out.size());
    return 0;
}
