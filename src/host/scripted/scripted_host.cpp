/*
 * Plays scripted keys, caller bytes and line changes to a program, with one simulated millisecond
 * counter as its time. The terminal and the lines point at that counter and release an item once
 * the counter reaches the item's time. A wait asks the host for the next scripted time and jumps
 * there, so reading alone never makes a later item due. Ending the program is an exception, which
 * runProgram turns into an exit code.
 */
#include "host/scripted/scripted_host.h"

#include "host/keycodes.h"

#include <algorithm>

namespace kestrel::host::scripted {

namespace {

bool isLeap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}
int daysIn(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be 1 to 12; localTime wraps it before asking.
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

} // namespace

LocalTime VirtualClock::localTime() {
    // Seconds of the start time plus elapsed time, carried through the calendar.
    std::int64_t ms = static_cast<std::int64_t>(now) + timeOfDayOffsetMs +
                      ((startTime.hour * 60 + startTime.minute) * 60 + startTime.second) * 1000LL +
                      startTime.hundredths * 10LL;
    std::int64_t dayMs = 86'400'000LL;
    // Rounds down, not toward zero, so the remainder is never negative: ms = -1 gives days = -1
    // and leaves 86,399,999, which is 23:59:59.99 on the day before.
    std::int64_t days = ms >= 0 ? ms / dayMs : -((-ms + dayMs - 1) / dayMs);
    ms -= days * dayMs;
    LocalTime t = startTime;
    int dow = t.dayOfWeek;
    for (std::int64_t d = 0; d < days; ++d) {
        if (++t.day > daysIn(t.year, t.month)) {
            t.day = 1;
            if (++t.month > 12) {
                t.month = 1;
                ++t.year;
            }
        }
        dow = (dow + 1) % 7;
    }
    for (std::int64_t d = 0; d > days; --d) {
        // The month steps back before its length is looked up: the day before 1 March 1996 is 29
        // February.
        if (--t.day < 1) {
            if (--t.month < 1) {
                t.month = 12;
                --t.year;
            }
            t.day = static_cast<std::uint8_t>(daysIn(t.year, t.month));
        }
        // Adding 6 steps back one weekday without going below zero.
        dow = (dow + 6) % 7;
    }
    t.dayOfWeek = static_cast<std::uint8_t>(dow);
    t.hour = static_cast<std::uint8_t>(ms / 3'600'000);
    t.minute = static_cast<std::uint8_t>(ms / 60'000 % 60);
    t.second = static_cast<std::uint8_t>(ms / 1000 % 60);
    t.hundredths = static_cast<std::uint8_t>(ms / 10 % 100);
    return t;
}

void VirtualClock::waitForInput(std::uint32_t ms) {
    ++waits;
    std::uint64_t target = now + ms;
    if (owner != nullptr) {
        // The nearer event wins: at 100, a wait of 50 ends at 120 if a key is due then, otherwise
        // at 150.
        if (auto next = owner->nextEvent(now); next && *next < target) target = *next;
    }
    // Time always moves, so a poll loop over an empty script still ends.
    now = std::max(target, now + (ms > 0 ? 1 : 0));
}

void VirtualClock::waitUntil(std::optional<std::uint64_t> untilMs) {
    ++waits;
    // Recorded before the clock moves, so atMs is when the wait began.
    untilWaits.push_back({now, untilMs});
    std::optional<std::uint64_t> target = untilMs;
    if (owner != nullptr) {
        // Without a deadline the next event is taken however far off it is.
        if (auto next = owner->nextEvent(now); next && (!target || *next < *target)) target = *next;
    }
    if (!target) target = now + openWaitStepMs;
    // A deadline already passed is a look only: no time goes by.
    now = std::max(*target, now);
}

std::optional<std::uint16_t> ScriptedTerminal::readKey() {
    if (keys.empty() || keys.front().atMs > *clockNow) return std::nullopt;
    std::uint16_t k = keys.front().keyWord;
    keys.pop_front();
    return k;
}

int ScriptedShell::run(const std::string& program, const std::vector<std::string>& args) {
    runs.push_back({program, args});
    // A failed start is still recorded in runs, but the callback is skipped. Otherwise status is
    // read after the callback, which may therefore change it.
    if (status < 0) return -1;
    if (during) during();
    return status;
}

std::optional<std::uint8_t> ScriptedLine::readByte() {
    // Only the front block is looked at, so a block queued behind one with a later time waits for
    // it.
    while (!incoming.empty() && incoming.front().atMs <= *clockNow) {
        auto& front = incoming.front();
        if (front.bytes.empty()) {
            incoming.pop_front();
            continue;
        }
        std::uint8_t b = static_cast<std::uint8_t>(front.bytes.front());
        front.bytes.erase(0, 1);
        if (front.bytes.empty()) incoming.pop_front();
        return b;
    }
    return std::nullopt;
}

void ScriptedLine::write(const std::uint8_t* bytes, std::size_t count) {
    // Asking carrier() rather than reading the flag makes a hang-up that is now due count; the
    // bytes are then dropped.
    if (!carrier()) return;
    sent.append(reinterpret_cast<const char*>(bytes), count);
}

std::size_t ScriptedLine::pendingOutput() {
    return busyUntilMs && *clockNow < *busyUntilMs ? lineOutputLimit : 0;
}

bool ScriptedLine::carrier() {
    // The drop is stored, so clearing hangUpAtMs afterwards does not bring the carrier back;
    // carrierUp has to be set again.
    if (hangUpAtMs && *clockNow >= *hangUpAtMs) carrierUp = false;
    return carrierUp;
}

ScriptedHost::ScriptedHost() {
    // The parts keep pointers into this object, so it has to stay where it was built.
    virtualClock.owner = this;
    clock = &virtualClock;
    scriptedTerminal.clockNow = &virtualClock.now;
    terminal = &scriptedTerminal;
    indicators = &scriptedIndicators;
    speaker = &scriptedSpeaker;
    shell = &scriptedShell;
    for (auto& l : scriptedLines)
        l.clockNow = &virtualClock.now;
    environment["COMSPEC"] = "/bin/sh";
}

void ScriptedHost::key(std::uint16_t keyWord, std::uint64_t atMs) {
    // In time order; a key for the same moment as others comes after them.
    auto& queue = scriptedTerminal.keys;
    auto at = std::upper_bound(queue.begin(), queue.end(), atMs,
                               [](std::uint64_t t, const TimedKey& k) { return t < k.atMs; });
    queue.insert(at, {atMs, keyWord});
}

void ScriptedHost::keys(std::string_view text, std::uint64_t atMs) {
    for (char c : text)
        key(keyWordFor(static_cast<std::uint8_t>(c)), atMs);
}

void ScriptedHost::clearScript() {
    scriptedTerminal.keys.clear();
    scriptedTerminal.bells = 0;
    for (auto& l : scriptedLines) {
        l.incoming.clear();
        l.sent.clear();
        l.hangUpAtMs.reset();
        l.busyUntilMs.reset();
        l.carrierUp = true;
    }
    // Ports must be wired again after this. Captured records such as settled, reports and printed
    // are kept.
    lines = {};
    dos = {};
    commandLine.clear();
    scriptedIndicators.scroll = false;
}

ScriptedLine& ScriptedHost::wireLine(int port) {
    // A port outside 1 to 4 throws here, before anything is wired.
    auto& l = scriptedLines.at(static_cast<std::size_t>(port - 1));
    lines.at(static_cast<std::size_t>(port - 1)) = &l;
    return l;
}

std::optional<std::uint64_t> ScriptedHost::nextEvent(std::uint64_t now) const {
    std::optional<std::uint64_t> best;
    auto consider = [&](std::uint64_t t) {
        // Strictly later: a due but unread key would otherwise hold every wait at the present
        // time.
        if (t > now && (!best || t < *best)) best = t;
    };
    for (const auto& k : scriptedTerminal.keys)
        consider(k.atMs);
    for (const auto& l : scriptedLines) {
        for (const auto& b : l.incoming)
            consider(b.atMs);
        if (l.hangUpAtMs) consider(*l.hangUpAtMs);
        if (l.busyUntilMs) consider(*l.busyUntilMs);
    }
    return best;
}

Settlement ScriptedHost::settle(const SessionFacts& facts) {
    settled.push_back(facts);
    Settlement s = Host::settle(facts);
    s.error = settleError;
    s.noCaller = noCaller;
    return s;
}

void ScriptedHost::chooseScreen(const SessionFacts& facts) {
    if (!settled.empty()) screenAfterSettle = true;
    screenChoices.push_back(facts);
}

void ScriptedHost::exitProcess(int code) {
    // Unwinds the program's stack, so its destructors run on the way to runProgram.
    throw ProgramExit{code};
}

int runProgram(const std::function<void()>& program) {
    try {
        program();
    } catch (const ProgramExit& e) {
        return e.code;
    }
    return 0;
}

std::uint16_t keyWordFor(std::uint8_t c) {
    return keycodes::plainKeyWord(c);
}

} // namespace kestrel::host::scripted
