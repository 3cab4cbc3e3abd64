// Sending 1 MiB through sendByte to a pipe that a child process drains, by
// the FOSSIL path and by the UART path, beside one write(2) of the same bytes
// and, for the UART path, beside its register dialogue run bare; then the time from a caller's byte
// arriving on a socket to receiveByte taking it, with each driver, in the key wait's polling loop.
#include "bare_dialogue.h"
#include "bench_host.h"
#include "comm/fossil.h"
#include "comm/port.h"
#include "comm/uart.h"
#include "host/linux/lines.h"
#include "pc/cpu.h"
#include "pc/machine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace kestrel;
using Clock = std::chrono::steady_clock;

namespace {

using bench::BenchHost;

constexpr std::size_t payload = 1 << 20;

double mbPerSecond(Clock::duration d) {
    return static_cast<double>(payload) / std::chrono::duration<double>(d).count() / 1e6;
}

void powerOn(BenchHost& h, host::Line* line) {
    h.lines = {};
    h.lines[0] = line;
    pc::reset();
    comm::port = {};
    comm::fossil = {};
    comm::uart = {};
}

Clock::duration sendThroughDoor(BenchHost& h, host::Line& line, bool fossil,
                                const std::vector<std::uint8_t>& data) {
    powerOn(h, &line);
    bench::openDoorPort(fossil);
    auto t0 = Clock::now();
    for (std::uint8_t b : data)
        comm::sendByte(b);
    if (!fossil) comm::drainOutput();
    line.finish(60'000);
    auto t1 = Clock::now();
    if (!fossil) comm::closePort();
    return t1 - t0;
}

struct Latency {
    double medianUs, p99Us, maxUs;
    std::size_t samples;
};

Latency receiveLatency(BenchHost& h, bool fossil, int samples) {
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return {};
    auto line = host::linuxhost::lineOnDescriptors(
        sv[0], sv[0],
        host::linuxhost::LineSettings{host::codec::TelnetMode::off, host::codec::Charset::cp437,
                                      false});
    powerOn(h, line.get());
    bench::openDoorPort(fossil);

    std::atomic<std::int64_t> sentAt{0};
    std::atomic<int> acked{0};
    std::thread caller([&] {
        std::mt19937 rng(7);
        for (int i = 0; i < samples; ++i) {
            std::this_thread::sleep_for(std::chrono::microseconds(500 + rng() % 4000));
            sentAt = Clock::now().time_since_epoch().count();
            std::uint8_t b = static_cast<std::uint8_t>('a' + i % 26);
            if (::write(sv[1], &b, 1) != 1) break;
            while (acked.load() <= i)
                std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });
    std::vector<double> us;
    while (static_cast<int>(us.size()) < samples) {
        pc::Registers r;
        r.setAh(0x01);
        pc::intr(0x16, r); // the key wait's keyboard poll
        if (!comm::carrierDetected()) break;
        if (comm::inputWaiting()) {
            std::uint8_t b = 0;
            comm::receiveByte(b);
            auto now = Clock::now().time_since_epoch().count();
            us.push_back(static_cast<double>(now - sentAt.load()) / 1000.0);
            ++acked;
        }
    }
    caller.join();
    if (!fossil) comm::closePort();
    ::close(sv[1]);
    line.reset();
    ::close(sv[0]);
    std::sort(us.begin(), us.end());
    if (us.empty()) return {};
    return {us[us.size() / 2], us[us.size() * 99 / 100], us.back(), us.size()};
}

} // namespace

// With an argument "fossil" or "uart" only that path is measured, for a
// profiler.
int main(int argc, char** argv) {
    std::string only = argc > 1 ? argv[1] : "";
    int p[2];
    if (::pipe(p) != 0) return 1;
    pid_t child = ::fork();
    if (child == 0) { // the far end: drains everything
        ::close(p[1]);
        std::vector<char> buf(1 << 16);
        while (::read(p[0], buf.data(), buf.size()) > 0) {}
        ::_exit(0);
    }
    ::close(p[0]);

    std::vector<std::uint8_t> data(payload);
    for (std::size_t i = 0; i < payload; ++i)
        data[i] = static_cast<std::uint8_t>(i * 131 + 7);

    static BenchHost h;
    host::install(&h);
    auto line = host::linuxhost::lineOnDescriptors(
        -1, p[1],
        host::linuxhost::LineSettings{host::codec::TelnetMode::off, host::codec::Charset::cp437,
                                      false});
    // The machine is shared: every figure is the best of several rounds, the
    // three ways taking turns so that each sees the same conditions.
    constexpr int rounds = 5;
    auto plain = Clock::duration::max(), viaFossil = plain, viaUart = plain, bareDialogue = plain;
    std::vector<std::uint8_t> sink(payload);
    bool bareSent = true;
    for (int round = 0; round < rounds; ++round) {
        auto t0 = Clock::now();
        for (std::size_t done = 0; done < payload;) {
            ssize_t n = ::write(p[1], data.data() + done, payload - done);
            if (n <= 0) return 1;
            done += static_cast<std::size_t>(n);
        }
        plain = std::min(plain, Clock::now() - t0);
        if (only != "uart") viaFossil = std::min(viaFossil, sendThroughDoor(h, *line, true, data));
        if (only != "fossil") viaUart = std::min(viaUart, sendThroughDoor(h, *line, false, data));
        if (only.empty()) {
            auto b0 = Clock::now();
            bareSent = bench::bare::send(data, sink) && bareSent;
            bareDialogue = std::min(bareDialogue, Clock::now() - b0);
        }
    }
    line.reset();
    ::close(p[1]);
    ::waitpid(child, nullptr, 0);

    std::printf("1 MiB to a pipe drained by another process (best of %d rounds):\n", rounds);
    double ref = mbPerSecond(plain);
    std::printf("  write(2)             %8.1f MB/s\n", ref);
    if (only != "uart")
        std::printf("  sendByte via FOSSIL  %8.1f MB/s (goal 120)  %.3f x write(2)\n",
                    mbPerSecond(viaFossil), mbPerSecond(viaFossil) / ref);
    if (only != "fossil")
        std::printf("  sendByte via UART    %8.1f MB/s (goal 40)   %.3f x write(2)\n",
                    mbPerSecond(viaUart), mbPerSecond(viaUart) / ref);

    if (!only.empty()) return 0;
    // The UART figure's ceiling on this machine: its register dialogue alone.
    std::printf("  the same register dialogue with no chip state (UART's ceiling): %.1f MB/s%s,"
                " UART at %.2f x it\n",
                mbPerSecond(bareDialogue), bareSent ? "" : " (BYTES LOST)",
                mbPerSecond(viaUart) / mbPerSecond(bareDialogue));
    std::printf("Caller byte on a socket to receiveByte (goal within 2 ms):\n");
    for (bool fossil : {true, false}) {
        Latency l = receiveLatency(h, fossil, 300);
        std::printf("  %-6s  median %7.1f us  p99 %7.1f us  max %7.1f us  (%zu bytes)\n",
                    fossil ? "FOSSIL" : "UART", l.medianUs, l.p99Us, l.maxUs, l.samples);
    }
    return 0;
}
