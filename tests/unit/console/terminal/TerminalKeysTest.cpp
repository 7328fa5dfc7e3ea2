// The bytes that real terminals send (terminal-keys.tsv beside this file)
// decode to the keys a PC keyboard gives.
#include "TerminalKeys.h"
#include "DecoderHarness.h"

#include <cstdio>
#include <set>

namespace {

TEST(TerminalKeysTest, EveryRecordedKeyDecodesToItsPcKey) {
    std::vector<RecordedKey> rows = LoadRecordedKeys();
    std::set<std::string> terminals;
    for (const RecordedKey& row : rows) {
        SCOPED_TRACE(row.Terminal + " " + row.KeyName + " [" + row.Hex + "]");
        terminals.insert(row.Terminal);
        std::vector<Key> expected;
        ASSERT_TRUE(ExpectedKeys(row, expected)) << "no expected key for this key name";
        std::vector<TimedByte> bytes = TimeSteps({{row.Hex}});
        EXPECT_EQ(DecodeAll(bytes, Feeding::IdleAtDeadlines), expected);
        EXPECT_EQ(DecodeAll(bytes, Feeding::BytesOnly), expected);
    }
    EXPECT_EQ(terminals,
              (std::set<std::string>{"xterm", "urxvt", "sakura", "alacritty", "kitty", "st",
                                     "mlterm", "konsole", "tmux-in-xterm", "screen-in-xterm"}));
}

// The same keys with their bytes arriving one at a time, 20 ms apart.
TEST(TerminalKeysTest, RecordedKeysSplitIntoSingleBytesStillDecode) {
    for (const RecordedKey& row : LoadRecordedKeys()) {
        SCOPED_TRACE(row.Terminal + " " + row.KeyName + " [" + row.Hex + "]");
        std::vector<Key> expected;
        ASSERT_TRUE(ExpectedKeys(row, expected));
        std::vector<Step> steps;
        for (Byte byte : ParseHex(row.Hex)) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", byte);
            steps.push_back({hex, 20});
        }
        EXPECT_EQ(DecodeAll(TimeSteps(steps), Feeding::IdleAtDeadlines), expected);
    }
}

} // namespace
