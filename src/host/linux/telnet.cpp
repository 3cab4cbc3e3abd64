#include "host/linux/telnet.h"

namespace kestrel::host {

namespace {

bool weDo(std::uint8_t option) {
    return option == telnet::echo || option == telnet::suppressGoAhead || option == telnet::binary;
}
bool weAccept(std::uint8_t option) {
    return option == telnet::suppressGoAhead || option == telnet::binary;
}
void answer(std::string& reply, std::uint8_t verb, std::uint8_t option) {
    reply.push_back(static_cast<char>(telnet::iac));
    reply.push_back(static_cast<char>(verb));
    reply.push_back(static_cast<char>(option));
}

} // namespace

void TelnetCodec::negotiate(std::uint8_t v, std::uint8_t option, std::string& reply) {
    // Answers follow the rule that a request for the state already in force
    // gets no answer, so two sides never loop.
    switch (v) {
    case telnet::doOption:
        if (weDo(option)) {
            if (!local[option]) answer(reply, telnet::will, option);
            local[option] = true;
        } else {
            answer(reply, telnet::wont, option);
        }
        break;
    case telnet::dont:
        if (local[option]) answer(reply, telnet::wont, option);
        local[option] = false;
        break;
    case telnet::will:
        if (weAccept(option)) {
            if (!remote[option]) answer(reply, telnet::doOption, option);
            remote[option] = true;
        } else {
            answer(reply, telnet::dont, option);
        }
        break;
    case telnet::wont:
        if (remote[option]) answer(reply, telnet::dont, option);
        remote[option] = false;
        break;
    default: break;
    }
}

void TelnetCodec::command(std::uint8_t b, std::string& data) {
    if (b == telnet::iac) { // a doubled FFh is one data byte
        afterCr = false;
        data.push_back(static_cast<char>(b));
        state = State::data;
    } else if (b >= telnet::will && b <= telnet::dont) {
        verb = b;
        state = State::option;
    } else if (b == telnet::sb) {
        state = State::subnegotiation;
    } else {
        state = State::data; // NOP, GA, AYT, BRK and the rest: dropped
    }
}

void TelnetCodec::decode(const std::uint8_t* in, std::size_t count, std::string& data,
                         std::string& reply) {
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t b = in[i];
        switch (state) {
        case State::data:
            if (b == telnet::iac) {
                state = State::command;
            } else if (afterCr && (b == 0 || b == '\n')) {
                afterCr = false; // the second half of a telnet line end
            } else {
                afterCr = b == '\r';
                data.push_back(static_cast<char>(b));
            }
            break;
        case State::command: command(b, data); break;
        case State::option:
            negotiate(verb, b, reply);
            state = State::data;
            break;
        case State::subnegotiation:
            if (b == telnet::iac) state = State::subnegotiationIac;
            break;
        case State::subnegotiationIac:
            // IAC SE ends it; IAC IAC is a data byte inside it; anything else
            // after IAC is taken as the end too, so a broken peer cannot keep
            // the decoder swallowing data.
            if (b == telnet::iac)
                state = State::subnegotiation;
            else if (b == telnet::se)
                state = State::data;
            else
                command(b, data);
            break;
        }
    }
}

void TelnetCodec::encode(const std::uint8_t* in, std::size_t count, std::string& out) {
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back(static_cast<char>(in[i]));
        if (in[i] == telnet::iac) out.push_back(static_cast<char>(telnet::iac));
    }
}

} // namespace kestrel::host
