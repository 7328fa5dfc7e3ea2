#include "unit/MachineFixture.h"

#include <vector>

namespace {

class VgaTest : public MachineTest {
  protected:
    static std::vector<int> Entry(int index) {
        const Byte* rgb = &DacRegisters.Bytes[index * 3];
        return {rgb[0], rgb[1], rgb[2]};
    }
};

TEST_F(VgaTest, DefaultPaletteGivesTheSixteenTextColours) {
    // 6-bit values of the 16 text colours through the attribute controller.
    const int expected[16][3] = {
        {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
        {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
        {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63},
    };
    for (int colour = 0; colour < 16; ++colour) {
        SCOPED_TRACE(colour);
        EXPECT_EQ(
            Entry(TextColourToDac[colour]),
            (std::vector<int>{expected[colour][0], expected[colour][1], expected[colour][2]}));
    }
    EXPECT_EQ(Entry(64), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(Entry(255), (std::vector<int>{0, 0, 0}));
}

TEST_F(VgaTest, DataPortAutoIncrementsAndWrapsAfterEntry255) {
    OutPort(PortDacWriteIndex, 254);
    const Byte values[] = {1, 2, 3, 4, 5, 6, 7, 8, 0xFF};
    for (Byte v : values) {
        OutPort(PortDacData, v);
    }
    EXPECT_EQ(Entry(254), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(Entry(255), (std::vector<int>{4, 5, 6}));
    EXPECT_EQ(Entry(0), (std::vector<int>{7, 8, 63})); // 6-bit values

    OutPort(PortDacReadIndex, 255);
    std::vector<int> read;
    for (int i = 0; i < 6; ++i) {
        read.push_back(InPort(PortDacData));
    }
    EXPECT_EQ(read, (std::vector<int>{4, 5, 6, 7, 8, 63}));
}

TEST_F(VgaTest, WritingAnIndexRestartsTheComponentCount) {
    OutPort(PortDacWriteIndex, 10);
    OutPort(PortDacData, 9);
    OutPort(PortDacWriteIndex, 11);
    OutPort(PortDacData, 33);
    // Entry 10's green keeps its default; the 33 went to entry 11's red.
    EXPECT_EQ(Entry(10), (std::vector<int>{9, 42, 21}));
    EXPECT_EQ(Entry(11)[0], 33);
}

// Polling the status port never spins: a read that would see no change
// sleeps to the next edge of the retrace bit.
TEST_F(VgaTest, RetraceBitFollowsThe70HzFrameClock) {
    std::vector<std::int64_t> starts;
    for (int frame = 0; frame < 10; ++frame) {
        while (InPort(PortInputStatus) & StatusRetrace) {
        }
        while (!(InPort(PortInputStatus) & StatusRetrace)) {
        }
        starts.push_back(VirtualNow());
    }
    for (std::size_t i = 1; i < starts.size(); ++i) {
        EXPECT_EQ(starts[i] - starts[i - 1], FrameNs);
        EXPECT_TRUE(InRetraceAt(starts[i]));
        EXPECT_FALSE(InRetraceAt(starts[i] - 1));
    }
    EXPECT_NEAR(1e9 / FrameNs, 70.0866, 0.0001);
}

TEST_F(VgaTest, OnlyABurstWithInterruptsOffIsLogged) {
    OutPort(PortDacWriteIndex, 0);
    OutPort(PortDacData, 5);
    EXPECT_TRUE(PaletteBursts().empty());
    DisableInterrupts();
    EXPECT_FALSE(InterruptsEnabled());
    EnableInterrupts();
    EXPECT_TRUE(PaletteBursts().empty());
    DisableInterrupts();
    OutPort(PortDacData, 6);
    EnableInterrupts();
    ASSERT_EQ(PaletteBursts().size(), 1u);
    EXPECT_EQ(PaletteBursts()[0].Dac.Bytes[1], 6);
}

} // namespace
