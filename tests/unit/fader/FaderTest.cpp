/*
 * Fades the palette on a virtual machine and judges the result by the log of palette writes.
 * FadeOut adds 64 bursts to PaletteBursts() and FadeIn 66, so index 64 is the first write of the
 * fade-in and a pair fills 130. Tests set DAC entries through the ports, fade, and then compare
 * logged palettes, frames and cursor shapes, or the final DacRegisters, with the expected values.
 * The last two run the whole application from scripted input.
 */
#include "fader/Fader.h"

#include "app/ProgramFlow.h"
#include "screens/Pictures.h"
#include "unit/MachineFixture.h"

#include <cstring>
#include <vector>

namespace {

class FaderTest : public MachineTest {
  protected:
    // The index has to go out first: the DAC then takes the next three data writes as red, green
    // and blue of that entry.
    static void SetEntry(int entry, Byte r, Byte g, Byte b) {
        OutPort(PortDacWriteIndex, entry);
        OutPort(PortDacData, r);
        OutPort(PortDacData, g);
        OutPort(PortDacData, b);
    }
    // An entry is three bytes, so entry 4 starts at byte 12. Ints make a failed comparison print
    // as numbers, and at() throws if the burst was never logged.
    static std::vector<int> BurstEntry(std::size_t burst, int entry) {
        const Byte* rgb = &PaletteBursts().at(burst).Dac.Bytes[entry * 3];
        return {rgb[0], rgb[1], rgb[2]};
    }
    static bool SamePalette(const Palette& a, const Palette& b) {
        return std::memcmp(a.Bytes, b.Bytes, PaletteBytes) == 0;
    }
};

TEST_F(FaderTest, EveryPaletteWriteTakesAFrameOfItsOwn) {
    FadeOut();
    ASSERT_EQ(PaletteBursts().size(), 64u);
    FadeIn();
    ASSERT_EQ(PaletteBursts().size(), 64u + 66u);
    // Starts at 1 so that each burst has a predecessor. The step from 63 to 64 also checks that
    // FadeIn follows FadeOut without a skipped frame.
    for (std::size_t i = 1; i < PaletteBursts().size(); ++i) {
        EXPECT_EQ(PaletteBursts()[i].Frame, PaletteBursts()[i - 1].Frame + 1) << i;
        EXPECT_TRUE(InRetraceAt(PaletteBursts()[i].Time)) << i;
    }
}

TEST_F(FaderTest, FadeOutThenInRestoresWhatWasRead) {
    SetEntry(3, 63, 32, 0);
    SetEntry(200, 1, 2, 3);
    // A copy, because the fades rewrite DacRegisters.
    Palette before = DacRegisters;
    FadeOut();
    for (Byte component : DacRegisters.Bytes) {
        ASSERT_EQ(component, 0);
    }
    EXPECT_TRUE(SamePalette(SavedPalette, before));
    FadeIn();
    EXPECT_TRUE(SamePalette(DacRegisters, before));
}

// Components step by one unit per frame: they do not scale.
TEST_F(FaderTest, ComponentsMoveOneUnitPerStep) {
    SetEntry(3, 63, 32, 0);
    SetEntry(4, 1, 63, 1);
    FadeOut();
    EXPECT_EQ(BurstEntry(0, 4), (std::vector<int>{0, 62, 0}));  // 1 is gone on step 1
    EXPECT_EQ(BurstEntry(31, 3), (std::vector<int>{31, 0, 0})); // after 32 steps
    EXPECT_EQ(BurstEntry(61, 3), (std::vector<int>{1, 0, 0}));
    EXPECT_EQ(BurstEntry(62, 3), (std::vector<int>{0, 0, 0})); // 63 is gone on step 63
    EXPECT_EQ(BurstEntry(62, 4), (std::vector<int>{0, 0, 0}));
    // The largest component, 63, is gone after 63 steps, so the 64th write repeats the black
    // palette.
    EXPECT_TRUE(SamePalette(PaletteBursts()[62].Dac, PaletteBursts()[63].Dac));

    FadeIn();
    // The first write of FadeIn is the black palette; step k is write k + 1.
    EXPECT_EQ(BurstEntry(64, 3), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(BurstEntry(64 + 32, 3), (std::vector<int>{32, 32, 0}));
    // Green has reached its target of 32 and holds there while red climbs on to 63.
    EXPECT_EQ(BurstEntry(64 + 33, 3), (std::vector<int>{33, 32, 0}));
    EXPECT_EQ(BurstEntry(64 + 63, 3), (std::vector<int>{63, 32, 0}));
}

TEST_F(FaderTest, BlackPaletteStillTakesSixtyFourFrames) {
    for (int entry = 0; entry < PaletteEntries; ++entry) {
        SetEntry(entry, 0, 0, 0);
    }
    std::int64_t start = VirtualNow();
    FadeOut();
    EXPECT_EQ(PaletteBursts().size(), 64u);
    // From the first of 64 writes to the last is 63 frames; the upper bound leaves room for the
    // wait before the first.
    EXPECT_GE(VirtualNow() - start, 63 * FrameNs);
    EXPECT_LE(VirtualNow() - start, 65 * FrameNs);
}

TEST_F(FaderTest, CursorIsHiddenDuringAFadeAndNormalAfter) {
    for (Word before : {CursorHidden, Word(0x0607), Word(0x0000)}) {
        SCOPED_TRACE(before);
        SetCursorShape(before);
        // The shape set before the fade is not put back, whatever it was.
        FadeOut();
        EXPECT_EQ(CursorShape(), CursorNormal);
        SetCursorShape(before);
        FadeIn();
        EXPECT_EQ(CursorShape(), CursorNormal);
    }
    for (const PaletteBurstRecord& burst : PaletteBursts()) {
        ASSERT_EQ(burst.CursorShape, CursorHidden);
    }
}

TEST_F(FaderTest, APaletteChangedBetweenFadesIsTheOneRestored) {
    FadeOut();
    FadeIn();
    SetEntry(7, 10, 20, 30);
    Palette changed = DacRegisters;
    FadeOut();
    FadeIn();
    EXPECT_TRUE(SamePalette(DacRegisters, changed));
}

// The run: a fade pair around each of the three pictures, each picture put
// up while the palette is black.
TEST_F(FaderTest, TheRunFadesAroundEachPicture) {
    ScriptKeys("x");
    ScriptKeys("Joe\r");
    // The first field has its answer above, so FieldCount - 1 fields are left to pass with Enter.
    for (int field = 1; field < FieldCount; ++field) {
        ScriptKeys("\r");
    }
    Palette found = DacRegisters;
    ASSERT_EQ(RunAndGetStatus([] { RunApplication(); }), 0);
    ASSERT_EQ(PaletteBursts().size(), 3u * 130u);
    const ScreenImage* pictures[] = {&IntroScreen, &FormScreen, &ClosingScreen};
    for (int pair = 0; pair < 3; ++pair) {
        SCOPED_TRACE(pair);
        // Pair 1, for example, covers bursts 130 to 259: 193 ends its fade-out, 194 starts its
        // fade-in and 259 ends it.
        const PaletteBurstRecord& lastOut = PaletteBursts()[pair * 130 + 63];
        const PaletteBurstRecord& firstIn = PaletteBursts()[pair * 130 + 64];
        const PaletteBurstRecord& lastIn = PaletteBursts()[pair * 130 + 129];
        for (Byte component : lastOut.Dac.Bytes) {
            ASSERT_EQ(component, 0);
        }
        // The screen logged with the first, still black write must already hold the picture.
        EXPECT_EQ(std::memcmp(firstIn.Screen.Bytes, pictures[pair]->Bytes, ScreenBytes), 0);
        EXPECT_TRUE(SamePalette(lastIn.Dac, found));
    }
    EXPECT_TRUE(SamePalette(DacRegisters, found));
    EXPECT_EQ(CursorShape(), CursorNormal);
}

TEST_F(FaderTest, CursorIsHiddenOnTheTitle) {
    ScriptBreak();
    // The break ends the run after one fade pair. A fade leaves the cursor normal, so it has been
    // hidden again by then.
    ASSERT_EQ(RunAndGetStatus([] { RunApplication(); }), 255);
    EXPECT_EQ(PaletteBursts().size(), 130u);
    EXPECT_EQ(CursorShape(), CursorHidden);
}

} // namespace
