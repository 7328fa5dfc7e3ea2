// The VGA colour registers behind ports 3C7h-3C9h, the retrace bit of port
// 3DAh on a 70.087 Hz frame clock, interrupts, and the cursor shape.
#include "console/Console.h"
#include "console/CoreState.h"
#include "console/EventHooks.h"
#include "console/Machine.h"
#include "console/MachineState.h"

Palette DacRegisters;

namespace {

int ReadIndex = 0;
int ReadComponent = 0;
int WriteIndex = 0;
int WriteComponent = 0;
bool Interrupts = true;
bool DacWrittenSinceCli = false;
Word Shape = CursorNormal;
std::int64_t ClockEpoch = 0;
std::int64_t LastStatusRead = 0;

Byte ReadDac() {
    Byte value = DacRegisters.Bytes[ReadIndex * 3 + ReadComponent];
    if (++ReadComponent == 3) {
        ReadComponent = 0;
        ReadIndex = (ReadIndex + 1) % PaletteEntries;
    }
    return value;
}

void WriteDac(Byte value) {
    DacRegisters.Bytes[WriteIndex * 3 + WriteComponent] = value & 0x3F;
    if (++WriteComponent == 3) {
        WriteComponent = 0;
        WriteIndex = (WriteIndex + 1) % PaletteEntries;
    }
    DacWrittenSinceCli = true;
}

Byte StatusAt(std::int64_t now) {
    return InRetraceAt(now) ? StatusRetrace : 0;
}

// A program polls this port for a change of the retrace bit. When the bit
// has not changed since the previous read, a spinning poll would go on
// seeing the same value until the next edge: sleep until that edge instead
// and report the value just after it, so no waiting loop spins.
Byte ReadInputStatus() {
    std::int64_t now = MachineNow();
    bool edgeSinceLastRead = NextRetraceEdgeAfter(LastStatusRead) <= now;
    if (edgeSinceLastRead) {
        LastStatusRead = now;
        return StatusAt(now);
    }
    std::int64_t edge = NextRetraceEdgeAfter(now);
    MachineSleepUntil(edge, false);
    LastStatusRead = edge;
    return StatusAt(edge);
}

} // namespace

void LoadDefaultPalette() {
    for (int entry = 0; entry < PaletteEntries; ++entry) {
        Byte* rgb = &DacRegisters.Bytes[entry * 3];
        if (entry >= 64) {
            rgb[0] = rgb[1] = rgb[2] = 0;
            continue;
        }
        // Entry bits r g b R G B, from bit 5 down to bit 0.
        auto component = [entry](int strongBit, int weakBit) {
            return Byte(42 * ((entry >> strongBit) & 1) + 21 * ((entry >> weakBit) & 1));
        };
        rgb[0] = component(2, 5);
        rgb[1] = component(1, 4);
        rgb[2] = component(0, 3);
    }
}

std::int64_t FrameAt(std::int64_t now) {
    return (now - ClockEpoch) / FrameNs;
}

bool InRetraceAt(std::int64_t now) {
    std::int64_t phase = (now - ClockEpoch) % FrameNs;
    return phase >= RetraceStartNs && phase < RetraceStartNs + RetraceLengthNs;
}

std::int64_t NextRetraceEdgeAfter(std::int64_t now) {
    std::int64_t frameStart = ClockEpoch + FrameAt(now) * FrameNs;
    std::int64_t phase = now - frameStart;
    if (phase < RetraceStartNs) {
        return frameStart + RetraceStartNs;
    }
    if (phase < RetraceStartNs + RetraceLengthNs) {
        return frameStart + RetraceStartNs + RetraceLengthNs;
    }
    return frameStart + FrameNs + RetraceStartNs;
}

Byte InPort(Word port) {
    switch (port) {
    case PortDacData:
        return ReadDac();
    case PortInputStatus:
        return ReadInputStatus();
    default:
        return 0xFF;
    }
}

void OutPort(Word port, Byte value) {
    switch (port) {
    case PortDacReadIndex:
        ReadIndex = value;
        ReadComponent = 0;
        return;
    case PortDacWriteIndex:
        WriteIndex = value;
        WriteComponent = 0;
        return;
    case PortDacData:
        WriteDac(value);
        return;
    default:
        return;
    }
}

void DisableInterrupts() {
    Interrupts = false;
    DacWrittenSinceCli = false;
}

void EnableInterrupts() {
    bool burst = !Interrupts && DacWrittenSinceCli;
    Interrupts = true;
    DacWrittenSinceCli = false;
    if (burst) {
        MachinePaletteBurst();
    }
}

bool InterruptsEnabled() {
    return Interrupts;
}

void SetCursorShape(Word shape) {
    NoteCursorShape(shape);
    Shape = shape;
}
Word CursorShape() {
    return Shape;
}

void ResetVgaState() {
    LoadDefaultPalette();
    ReadIndex = ReadComponent = WriteIndex = WriteComponent = 0;
    Interrupts = true;
    DacWrittenSinceCli = false;
    Shape = CursorNormal;
    ClockEpoch = MachineNow();
    LastStatusRead = ClockEpoch - 2 * FrameNs;
}
