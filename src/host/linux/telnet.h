// The telnet protocol on a caller line, the part a door needs: data bytes
// of FFh doubled on the way out; on the way in, commands and subnegotiations
// stripped, option requests answered (this side echoes and suppresses
// go-ahead, binary transmission is accepted both ways, everything else is
// refused), and CR NUL and CR LF folded to CR.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace kestrel::host {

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

    // Whether an option is on for this side (WILL agreed) or the far side (DO agreed).
    bool localOption(std::uint8_t option) const { return local[option]; }
    bool remoteOption(std::uint8_t option) const { return remote[option]; }

private:
    enum class State : std::uint8_t { data, command, option, subnegotiation, subnegotiationIac };
    void command(std::uint8_t b, std::string& data);
    void negotiate(std::uint8_t verb, std::uint8_t option, std::string& reply);

    State state = State::data;
    std::uint8_t verb = 0;
    bool afterCr = false;
    std::array<bool, 256> local{};
    std::array<bool, 256> remote{};
};

} // namespace kestrel::host
