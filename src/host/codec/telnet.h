// The telnet protocol on a caller line, the part a door needs: data bytes
// of FFh doubled on the way out; on the way in, commands and subnegotiations
// stripped, option requests answered (this side echoes and suppresses
// go-ahead, binary transmission is accepted both ways, everything else is
// refused), and CR NUL and CR LF folded to CR.
//
// Options are negotiated the way RFC 1143 lays down, so that two sides never
// loop: a request for the state already in force, or the answer to a request
// of our own, gets no answer; our own request is made once and not again
// while it is open. Every answer is one three-byte command for one
// three-byte request, so answers never outgrow what the far end sent.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace kestrel::host::codec {

namespace telnet {
constexpr std::uint8_t se = 240, nop = 241, sb = 250, will = 251, wont = 252, doOption = 253,
                       dont = 254, iac = 255;
constexpr std::uint8_t binary = 0, echo = 1, suppressGoAhead = 3;
} // namespace telnet

class TelnetCodec {
public:
    // Decodes received bytes: data goes to `data`, answers for the far end to
    // `reply` (already encoded; send them as they are). Sequences may be split
    // anywhere between calls.
    void decode(const std::uint8_t* in, std::size_t count, std::string& data, std::string& reply);
    // Appends `count` data bytes to `out` with every FFh doubled.
    static void encode(const std::uint8_t* in, std::size_t count, std::string& out);

    // The offers of a side that opens the negotiation, so that a plain telnet
    // client goes to character mode: WILL ECHO, WILL SGA and DO SGA, each
    // unless it is in force or asked for already. Appended to `out`.
    void lead(std::string& out);

    // Whether an option is on for this side (WILL agreed) or the far side (DO agreed).
    bool localOption(std::uint8_t option) const { return local[option] == Option::yes; }
    bool remoteOption(std::uint8_t option) const { return remote[option] == Option::yes; }

private:
    // An option's state on one side. No request to turn an option off is
    // ever made here, so the states of such a request are not needed.
    enum class Option : std::uint8_t { no, yes, wantYes };
    enum class State : std::uint8_t { data, command, option, subnegotiation, subnegotiationIac };
    void command(std::uint8_t b, std::string& data);
    void negotiate(std::uint8_t verb, std::uint8_t option, std::string& reply);

    State state = State::data;
    std::uint8_t verb = 0;
    bool afterCr = false;
    std::array<Option, 256> local{};
    std::array<Option, 256> remote{};
};

} // namespace kestrel::host::codec
