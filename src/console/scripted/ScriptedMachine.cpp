#include "console/scripted/ScriptedMachine.h"

#include "console/Console.h"
#include "console/Machine.h"
#include "console/MachineState.h"

#include <cstring>
#include <deque>
#include <limits>

namespace {

struct ScriptItem {
    enum Kind { Key, Break } What;
    Byte Code;
    Byte Scan;
    std::int64_t At; // -1: typed when the program waits for a key
};

struct MachineLog {
    int FoundMode = 3;
    ScreenImage FoundScreen{};
    int FoundColumn = 1;
    int FoundRow = 1;
    std::deque<ScriptItem> Script;
    std::int64_t Now = 0;
    std::vector<PaletteBurstRecord> Bursts;
    std::vector<SoundRecord> Sounds;
    std::map<std::string, ScriptedFile> Files;
    std::map<int, std::string> Handles;
    int NextHandle = 5;
    int CreateError = 0;
    int DiskRoom = -1;
    int WriteError = 0;
    int CloseError = 0;
    std::string Stdout;
    int Presents = 0;
};

MachineLog Log;

void Deliver(const ScriptItem& item) {
    if (item.What == ScriptItem::Break) {
        PressBreak();
    } else {
        QueueKey({item.Code, item.Scan, Log.Now});
    }
}

// Typed-ahead and timed items whose time has come.
void DeliverDueItems() {
    for (auto it = Log.Script.begin(); it != Log.Script.end();) {
        if (it->At >= 0 && it->At <= Log.Now) {
            Deliver(*it);
            it = Log.Script.erase(it);
        } else {
            ++it;
        }
    }
}

void AddItem(ScriptItem item) {
    Log.Script.push_back(item);
}

} // namespace

void ResetScriptedMachine() {
    Log = MachineLog{};
    BlankScreen(Log.FoundScreen.Bytes);
}

void SetFoundVideoMode(int mode) {
    Log.FoundMode = mode;
}
void SetFoundScreen(const ScreenImage& screen) {
    Log.FoundScreen = screen;
}
void SetFoundCursor(int column, int row) {
    Log.FoundColumn = column;
    Log.FoundRow = row;
}

void ScriptKeys(std::string_view chars) {
    for (char c : chars) {
        ScriptKey(static_cast<Byte>(c));
    }
}
void ScriptKey(Byte code) {
    AddItem({ScriptItem::Key, code, 0, -1});
}
void ScriptExtendedKey(Byte scan) {
    AddItem({ScriptItem::Key, 0, scan, -1});
}
void ScriptLoneZero() {
    AddItem({ScriptItem::Key, 0, 0, -1});
}
void ScriptBreak() {
    AddItem({ScriptItem::Break, 0, 0, -1});
}
void TypeAheadKeys(std::string_view chars) {
    for (char c : chars) {
        AddItem({ScriptItem::Key, static_cast<Byte>(c), 0, 0});
    }
}
void TypeAheadExtendedKey(Byte scan) {
    AddItem({ScriptItem::Key, 0, scan, 0});
}
void ScriptBreakAt(std::int64_t time) {
    AddItem({ScriptItem::Break, 0, 0, time});
}

int RunOnMachine(void (*body)()) {
    try {
        body();
    } catch (const ScriptedExit& exit) {
        return exit.Status;
    }
    return -1;
}

std::int64_t VirtualNow() {
    return Log.Now;
}
const std::vector<PaletteBurstRecord>& PaletteBursts() {
    return Log.Bursts;
}
const std::vector<SoundRecord>& SoundLog() {
    return Log.Sounds;
}
std::map<std::string, ScriptedFile>& ScriptedFiles() {
    return Log.Files;
}
void FailCreateWith(int error) {
    Log.CreateError = error;
}
void LimitDiskRoom(int room) {
    Log.DiskRoom = room;
}
void FailWriteWith(int error) {
    Log.WriteError = error;
}
void FailCloseWith(int error) {
    Log.CloseError = error;
}
const std::string& StdoutText() {
    return Log.Stdout;
}
int PresentCount() {
    return Log.Presents;
}

// --- The machine -------------------------------------------------------------

void MachineStart() {
    VideoMode = Log.FoundMode;
    std::memcpy(TextScreen, Log.FoundScreen.Bytes, ScreenBytes);
    PlaceCursor(Log.FoundColumn, Log.FoundRow);
    DeliverDueItems();
}

std::int64_t MachineNow() {
    return Log.Now;
}

void MachineSleepUntil(std::int64_t deadline, bool wakeOnKey) {
    if (wakeOnKey && KeysQueued() == 0) {
        if (Log.Script.empty()) {
            throw ScriptExhausted{};
        }
        ScriptItem next = Log.Script.front();
        if (next.At > Log.Now && next.At < deadline) {
            Log.Now = next.At;
            DeliverDueItems();
            return;
        }
        if (next.At < 0) {
            Log.Script.pop_front();
            Deliver(next);
            return;
        }
    }
    if (deadline == std::numeric_limits<std::int64_t>::max()) {
        throw ScriptExhausted{};
    }
    Log.Now = std::max(Log.Now, deadline);
    DeliverDueItems();
}

void MachinePresent() {
    ++Log.Presents;
}

void MachinePaletteBurst() {
    PaletteBurstRecord record;
    record.Frame = FrameAt(Log.Now);
    record.Time = Log.Now;
    record.Dac = DacRegisters;
    std::memcpy(record.Screen.Bytes, TextScreen, ScreenBytes);
    record.CursorShape = CursorShape();
    Log.Bursts.push_back(record);
}

void MachineToneOn(int hertz) {
    Log.Sounds.push_back({SoundRecord::ToneOn, hertz, Log.Now});
}
void MachineToneOff() {
    Log.Sounds.push_back({SoundRecord::ToneOff, 0, Log.Now});
}
void MachineBell() {
    Log.Sounds.push_back({SoundRecord::Bell, 0, Log.Now});
}

int MachineCreateFile(const char* name) {
    if (Log.CreateError != 0) {
        return -Log.CreateError;
    }
    ScriptedFile& file = Log.Files[name];
    file = ScriptedFile{};
    file.Open = true;
    int handle = Log.NextHandle++;
    Log.Handles[handle] = name;
    return handle;
}

int MachineWriteFile(int handle, const Byte* bytes, int count) {
    ScriptedFile& file = Log.Files[Log.Handles.at(handle)];
    file.WriteSizes.push_back(count);
    if (Log.WriteError != 0) {
        return Log.WriteError;
    }
    int stored = count;
    if (Log.DiskRoom >= 0 && stored > Log.DiskRoom) {
        stored = Log.DiskRoom;
    }
    file.Bytes.append(reinterpret_cast<const char*>(bytes), stored);
    if (Log.DiskRoom >= 0) {
        Log.DiskRoom -= stored;
    }
    return stored < count ? 101 : 0;
}

int MachineCloseFile(int handle) {
    ScriptedFile& file = Log.Files[Log.Handles.at(handle)];
    file.Open = false;
    Log.Handles.erase(handle);
    return Log.CloseError;
}

void MachineWriteStdout(const char* bytes, int count) {
    Log.Stdout.append(bytes, count);
}

void MachineExit(int status) {
    throw ScriptedExit{status};
}
