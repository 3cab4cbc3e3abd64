#include "host/codec/telnet.h"

namespace kestrel::host::codec {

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

// Turns a request of the far end (`enable`: WILL or DO) for one side's
// option into that side's new state and the answer, if one is due.
void TelnetCodec::negotiate(std::uint8_t v, std::uint8_t option, std::string& reply) {
    const bool forLocal = v == telnet::doOption || v == telnet::dont;
    const bool enable = v == telnet::doOption || v == telnet::will;
    Option& side = forLocal ? local[option] : remote[option];
    const std::uint8_t agree = forLocal ? telnet::will : telnet::doOption;
    const std::uint8_t refuse = forLocal ? telnet::wont : telnet::dont;
    if (enable) {
        switch (side) {
        case Option::no:
            // A request for a change: agreed or refused, answered either way.
            if (forLocal ? weDo(option) : weAccept(option)) {
                side = Option::yes;
                answer(reply, agree, option);
            } else {
                answer(reply, refuse, option);
            }
            break;
        case Option::wantYes: side = Option::yes; break; // the answer to our offer
        case Option::yes: break;                         // in force already
        }
    } else {
        // Turning an option off is never refused; the answer to our offer
        // (a refusal) and a state already off get none.
        if (side == Option::yes) answer(reply, refuse, option);
        side = Option::no;
    }
}

void TelnetCodec::lead(std::string& out) {
    auto offer = [&out](Option& side, std::uint8_t ask, std::uint8_t option) {
        if (side != Option::no) return;
        side = Option::wantYes;
        answer(out, ask, option);
    };
    offer(local[telnet::echo], telnet::will, telnet::echo);
    offer(local[telnet::suppressGoAhead], telnet::will, telnet::suppressGoAhead);
    offer(remote[telnet::suppressGoAhead], telnet::doOption, telnet::suppressGoAhead);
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

} // namespace kestrel::host::codec
