// The door session record: the one record of state for the caller the door
// serves, reached directly by every module.
#pragma once

#include "common/pstring.h"

#include <cstdint>

namespace kestrel::setup {

// Which board started the door, hence which drop file is read. Each code is
// a row of the board table (setup/boards.h).
using BbsType = std::uint8_t;
namespace board {
constexpr BbsType maintenance = 0, local = 1, sysop = 2, tag = 3, pcboard12 = 4, wwiv = 5;
constexpr BbsType noDropFile = 6, rbbs = 7, phoenix = 8, wildcat = 9, pcboard14 = 10;
constexpr BbsType doorSys = 11, spitfire = 12, twoAm = 13, door32 = 14;
} // namespace board

struct DoorSession {
    // Caller, from the drop file.
    PString<30> userFirstName;
    PString<30> userLastName;
    std::uint16_t accessLevel = 0;
    std::int16_t timeLimit = 0;    // minutes, counted from logon
    std::uint8_t graphicsType = 0; // 0 not given, 1/2 no colour, 3/4 ANSI colour
    bool ansiGraphics = false;
    std::uint8_t nodeNumber = 1;
    bool localMode = false;

    // Line and port.
    std::uint8_t comPort = 1; // 1 = COM1; 0 when the drop file gives none
    std::uint8_t configuredPort =
        1;                      // COMPORT / FORCECOM; opened when comPort is 0 on a remote session
    std::uint16_t baudRate = 0; // bits per second
    std::uint16_t lockedBaud = 0; // bits per second; 0: not locked
    bool useFossil = true;
    // A descriptor the drop file names as the caller's connection (DOOR32.SYS
    // line 2); -1: none named.
    std::int32_t callerHandle = -1;

    // Board and sysop.
    BbsType bbsType = board::local;
    PString<255> dropPath; // empty or ending with a backslash
    PString<70> bbsName{"The Vandor BBS"};
    PString<30> sysopFirstName{"Jorin"};
    PString<30> sysopLastName{"Pellam"};
    std::uint16_t maxTime = 999; // minutes

    // Session timing.
    std::uint16_t logonHour = 0, logonMinute = 0, logonSecond = 0;
    std::int16_t timeAdjust = 0; // minutes

    // Local screen and status line.
    bool localColour = true;
    bool quietMode = false;
    bool noDirectVideo = false;
    bool fortyThreeLines = false;
    std::uint8_t screenLines = 25;
    bool statusLine = true;
    std::uint8_t statusForeground = 14;
    std::uint8_t statusBackground = 1;
    bool statusRedraw = true;
    bool oneMeansColour = true;
    std::uint16_t savedVideoMode = 3;
    PString<60> doorName{"Your Door Name"};

    // Output and input state.
    bool localAnsi = false;
    std::int16_t defaultForeground = 7;
    std::int16_t defaultBackground = 0;
    std::int16_t localForeground = 7;
    std::int16_t localBackground = 0;
    std::uint8_t pushedBackKey = 0;
    bool keyFromRemote = false;

    // Sound card settings (stored only).
    bool soundBlaster = false;
    std::uint16_t soundBlasterIrq = 7;
    std::uint16_t soundBlasterPort = 544; // 220h
};

extern DoorSession doorSession;

} // namespace kestrel::setup
