// The drop file a board writes for a door: DOOR32.SYS, DOOR.SYS and
// DORINFOn.DEF, read for what the program needs of them: how the caller is
// connected, whether the caller's terminal shows ANSI, the time the caller
// has left and the node.
//
//   DOOR32.SYS    line 1 comm type (0 local, 1 serial, 2 telnet), line 2
//                 the comm or socket handle, line 9 minutes left, line 10
//                 emulation (0 ASCII, 1 ANSI, 2 Avatar, 3 RIP, 4 Max
//                 Graphics), line 11 node
//   DOOR.SYS      line 4 node, line 18 seconds left (else line 19, minutes
//                 left), line 20 graphics (GR; NG no graphics, 7E a 7-bit
//                 caller)
//   DORINFOn.DEF  line 10 graphics (0 ASCII), line 12 minutes left; the
//                 node is the n of the name
//
// The serial ports of DOOR.SYS and DORINFOn.DEF are not read: on this
// system a door's caller is on its terminal, whatever the board says.
#pragma once

#include <cstdint>
#include <string_view>

enum class DropFileKind { Door32, DoorSys, DorInfo };

struct DropFileFacts {
    // What the board wrote; empty Problem when the file could be read as
    // its kind, else what is wrong with it.
    std::string_view Problem;
    // DOOR32.SYS's comm type and handle; 0 and -1 for the others.
    int CommType = 0;
    long Handle = -1;
    // The caller's terminal shows plain text only.
    bool AsciiOnly = false;
    // -1: not told.
    std::int64_t SecondsLeft = -1;
    int Node = -1;
};

// The kind a file's name tells, ignoring case and any directory; false for
// a name that is none of the three.
bool DropFileKindOfName(std::string_view path, DropFileKind& kind);

// The facts of a drop file of `kind` whose text is `text` (lines ended by
// CR LF or LF); `path` gives DORINFOn.DEF its node.
DropFileFacts ReadDropFile(DropFileKind kind, std::string_view path, std::string_view text);
