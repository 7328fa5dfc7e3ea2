// The scripted machine: keys from a script, virtual time, and everything the
// program does to the machine kept for the tests to look at.
#pragma once

#include "console/Types.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// Thrown by the machine's exit, so that a test sees the status and goes on.
struct ScriptedExit {
    int Status;
};

// Thrown when the program waits for a key that the script does not have.
struct ScriptExhausted {};

// Clears the script, the logs, the files and the state found at start-up.
void ResetScriptedMachine();

// What StartConsole finds (defaults: mode 3, blank light grey screen,
// cursor at 1,1).
void SetFoundVideoMode(int mode);
void SetFoundScreen(const ScreenImage& screen);
void SetFoundCursor(int column, int row);

// Keys typed one by one, each when the program waits for a key and finds the
// queue empty.
void ScriptKeys(std::string_view chars);
void ScriptKey(Byte code);
void ScriptExtendedKey(Byte scan);
// A 0 with no scan code behind it.
void ScriptLoneZero();
void ScriptBreak();
// Keys already typed when the program starts.
void TypeAheadKeys(std::string_view chars);
void TypeAheadExtendedKey(Byte scan);
// A break that arrives at a virtual time, whatever the program is doing.
void ScriptBreakAt(std::int64_t time);

// Runs `body` on the machine until it exits; returns the exit status, or -1
// if `body` returned without exiting. ScriptExhausted propagates.
int RunOnMachine(void (*body)());

std::int64_t VirtualNow();

// Palette bursts, one per DisableInterrupts/EnableInterrupts pair that wrote
// the DAC.
struct PaletteBurstRecord {
    std::int64_t Frame;
    std::int64_t Time;
    Palette Dac;
    ScreenImage Screen;
    std::uint16_t CursorShape;
};
const std::vector<PaletteBurstRecord>& PaletteBursts();

struct SoundRecord {
    enum Kind { ToneOn, ToneOff, Bell } What;
    int Hertz;
    std::int64_t Time;
};
const std::vector<SoundRecord>& SoundLog();

// Files by name, with the sizes of the writes that reached them.
struct ScriptedFile {
    std::string Bytes;
    std::vector<int> WriteSizes;
    bool Open = false;
};
std::map<std::string, ScriptedFile>& ScriptedFiles();
// Faults: the create fails; the disk takes only `room` more bytes (101 after
// that); a write fails outright; the close fails. 0 means no fault.
void FailCreateWith(int error);
void LimitDiskRoom(int room);
void FailWriteWith(int error);
void FailCloseWith(int error);

// What went to standard output.
const std::string& StdoutText();
// Times MachinePresent was called (the display brought up to date).
int PresentCount();
