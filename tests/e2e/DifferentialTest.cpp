// The same keys typed slowly, each screen settled before the next key, and
// typed at once (from the title, from the first fade, through a relay that
// delays both ways by 50 ms) end the same: the screen cell for cell in its
// colours, the cursor, the status, korvid.app and the terminal's settings.
// So for every way out: the form done; korvid.app unwritable three ways;
// the break key, SIGTERM and SIGHUP cutting the keys short, where the end
// is that of a slow run cut after some of its keys; the window made too
// small while the keys are being taken; editing keys in many fields; and
// made-up scripts from seeds.
//
// KORVID_DIFF_RUNS (8) is how many seeded cases there are, one ctest entry
// each, and KORVID_DIFF_SEED (1) the first seed: a case's seed alone
// chooses its keys, its way out and its typing, so that
// KORVID_DIFF_SEED=<seed> KORVID_DIFF_RUNS=1 runs a failed case again.
#include "e2e/ExpectedApplicationFile.h"
#include "e2e/ScriptRun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

namespace {

// The answers typed one character a key (UTF-8 characters whole), each
// ended with Enter but "" after some typing, ended with Esc.
struct TypedAnswer {
    std::string Typed;
    bool Escaped = false;
};

KeyScript TypeAnswers(const std::vector<TypedAnswer>& answers) {
    KeyScript keys = {" "};
    for (const TypedAnswer& answer : answers) {
        for (std::size_t at = 0; at < answer.Typed.size();) {
            std::size_t length = 1;
            while (at + length < answer.Typed.size() &&
                   (static_cast<unsigned char>(answer.Typed[at + length]) & 0xC0) == 0x80) {
                ++length;
            }
            keys.push_back(answer.Typed.substr(at, length));
            at += length;
        }
        keys.push_back(answer.Escaped ? EscKey : EnterKey);
    }
    return keys;
}

const std::vector<TypedAnswer> PlainAnswers = {
    {"Kes"},  {"k"},     {"k@x.org"}, {"Owls"},   {"Caf\u00e9"}, {"12"},     {"50"},
    {"y"},    {"n"},     {"y"},       {"n"},      {"y"},         {"n"},      {"y"},
    {"n"},    {"y"},     {"n"},       {"y"},      {"n"},         {"y"},      {"Vole"},
    {"Pike"}, {"Heron"}, {"Fast."},   {"Clean."}, {"zz", true},  {"Please."}};

// What korvid.app holds for PlainAnswers: é is code 130.
std::string PlainFile() {
    std::vector<std::string> stored;
    for (const TypedAnswer& answer : PlainAnswers) {
        stored.push_back(answer.Escaped ? "" : answer.Typed);
    }
    stored[4] = "Caf\x82";
    return ExpectedApplicationFile(stored);
}

// A key by name, in the `which`th form recorded for it.
std::string Named(const char* name, std::size_t which = 0) {
    return FormOf(name, which);
}

// Editing in most fields, each key in several terminals' forms, and what
// each field then returns.
struct EditedField {
    KeyScript Keys;
    std::string Answer;
};

const std::vector<EditedField>& EditedFields() {
    static const std::vector<EditedField> fields = {
        {{"a", "b", "c", Named("Home"), Named("Insert"), "X", EnterKey}, "Xabc"},
        {{"a", "b", "c", Named("Left"), Named("Left", 1), Named("BackSpace"), EnterKey}, "bc"},
        {{"a", "b", "c", Named("Home", 1), Named("Delete"), EnterKey}, "bc"},
        {{"a", "b", "c", Named("Left", 2), Named("Delete", 1), EnterKey}, "ab"},
        // End steps over the placeholder after the text.
        {{"a", "b", "c", Named("End"), "d", EnterKey}, "abcd"},
        // The limit drops the fifth key, with a beep.
        {{"1", "2", "3", "4", "5", EnterKey}, "1234"},
        {{"a", "b", "c", Named("Home", 2), Named("Insert", 1), Named("Insert"), EnterKey}, "  ab"},
        {{"a", "b", Named("End", 1), Named("BackSpace", 1), Named("Left"), Named("BackSpace"),
          EnterKey},
         "b"},
        {{"a", "b", Named("End", 2), Named("BackSpace"), Named("Delete"), EnterKey}, "ab"},
        {{"a", "b", Named("End"), Named("BackSpace"), Named("Left", 3), Named("Delete"), EnterKey},
         "a"},
        // Insert pushes the placeholder out at the limit.
        {{"a", "b", "c", Named("Left"), Named("Insert", 2), EnterKey}, "ab c"},
        // Nothing to act on in an empty field.
        {{Named("Right"), Named("Left"), Named("BackSpace"), Named("Delete"), "x", EnterKey}, "x"},
        {{"x", "y", Named("Home", 3), "z", EnterKey}, "zy"},
        {{"n", Named("Up"), "o", Named("Down", 1), EnterKey}, "no"},
        {{"z", "z", EscKey}, ""},
        {{"y", "e", "s", EnterKey}, "yes"},
        {{Named("F5"), "n", "o", EnterKey}, "no"},
        {{"y", Named("Prior"), Named("Next"), EnterKey}, "y"},
        {{"n", EnterKey}, "n"},
        {{"y", EnterKey}, "y"},
        // Right stops on the placeholder, which the x then fills.
        {{"V", "o", "l", "e", Named("Home"), Named("Right"), Named("Right", 1), Named("Right"),
          Named("Right"), Named("Right"), "x", EnterKey},
         "Volex"},
        {{"P", "i", "k", "e", Named("End"), Named("BackSpace"), Named("BackSpace"), EnterKey},
         "Pik"},
        {{"H", "e", "r", "o", "n", Named("Left"), Named("Left"), Named("Left", 1), Named("Left"),
          Named("Left"), Named("Delete"), EnterKey},
         "eron"},
        {{"F", "a", "s", "t", ".", EnterKey}, "Fast."},
        {{"C", "l", "e", "a", "n", Named("Home"), "*", Named("End"), "!", EnterKey}, "*lean!"},
        {{EnterKey}, ""},
        {{"B", "y", "e", ".", EnterKey}, "Bye."},
    };
    return fields;
}

KeyScript EditingScript() {
    KeyScript keys = {Named("F1")};
    for (const EditedField& field : EditedFields()) {
        keys.insert(keys.end(), field.Keys.begin(), field.Keys.end());
    }
    return keys;
}

std::string EditedFile() {
    std::vector<std::string> answers;
    for (const EditedField& field : EditedFields()) {
        answers.push_back(field.Answer);
    }
    return ExpectedApplicationFile(answers);
}

// Halfway into the form, two keys into a field.
std::size_t MidForm(const KeyScript& keys) {
    return FieldEnds(keys)[10] + 3;
}

// The closing picture's words, read through the capture's colour changes.
bool ShowsClosingPicture(const Snapshot& shot) {
    std::string text;
    for (std::size_t i = 0; i < shot.Capture.size(); ++i) {
        if (shot.Capture[i] == '\x1b') {
            i = shot.Capture.find('m', i);
            if (i == std::string::npos) {
                break;
            }
        } else {
            text += shot.Capture[i];
        }
    }
    return text.find("Send your app to") != std::string::npos;
}

int StatusOf(WayOut way) {
    switch (way) {
    case WayOut::FileIsADirectory:
    case WayOut::FileImmutable:
        return 5;
    case WayOut::ReadOnlyDirectory:
        return 150;
    case WayOut::BreakKey:
    case WayOut::Sigterm:
    case WayOut::Sighup:
        return 255;
    default:
        return 0;
    }
}

// What went wrong, as a failure of its own (a report of screens reads
// better whole than as gtest's comparison of two strings).
void ExpectNone(const std::string& differences, const char* what) {
    if (!differences.empty()) {
        ADD_FAILURE() << what << ":\n" << differences;
    }
}

// The slow run ends as its way out says, and the other as the slow one.
void ExpectSameEnd(const RunPlan& plan, Typing fast, const PairResult& result) {
    ASSERT_EQ(result.Failure, "");
    // A script that leaves the handle empty writes no file, whatever stands
    // in its place: the run ends on the closing picture with 0.
    bool noFileWanted = StatusOf(plan.Way) != 0 && !IsCut(plan.Way) && plan.Way != WayOut::Resize &&
                        result.Slow.Status == 0 && ShowsClosingPicture(result.Slow.Last);
    EXPECT_EQ(result.Slow.Status, noFileWanted ? 0 : StatusOf(plan.Way));
    if (IsCut(plan.Way)) {
        bool showsBreak = plan.Way != WayOut::Sighup;
        ExpectNone(CutDifferences(result.SlowScreens, result.SlowScreens.size() - 1, result.Slow,
                                  showsBreak, false),
                   "the slow run is not as it was when cut");
        bool inTheFirstFade = plan.Way == WayOut::Sighup && fast == Typing::DuringFade;
        ExpectNone(CutDifferences(result.SlowScreens, 0, result.Fast, showsBreak, inTheFirstFade),
                   "typed at once, the run ends otherwise than a slow one cut short");
    } else {
        ExpectNone(EndDifferences(result.Slow, result.Fast),
                   "typed at once, the run ends otherwise than typed slowly");
    }
}

// --- Fixed scripts ------------------------------------------------------------------

struct FixedCase {
    WayOut Way;
    Typing Fast;
    bool Editing = false;
};

void PrintTo(const FixedCase& test, std::ostream* out) {
    *out << (test.Editing ? "editing keys" : NameOf(test.Way)) << ", " << NameOf(test.Fast);
}

std::string FixedName(const ::testing::TestParamInfo<FixedCase>& info) {
    return std::string(info.param.Editing ? "EditingKeys" : NameOf(info.param.Way)) + "_" +
           NameOf(info.param.Fast);
}

std::vector<FixedCase> FixedCases() {
    std::vector<FixedCase> cases;
    for (Typing fast : {Typing::AtOnce, Typing::DuringFade, Typing::BehindRelay}) {
        for (WayOut way : {WayOut::Finished, WayOut::FileIsADirectory, WayOut::FileImmutable,
                           WayOut::ReadOnlyDirectory, WayOut::BreakKey, WayOut::Sigterm,
                           WayOut::Sighup, WayOut::Resize}) {
            cases.push_back({way, fast});
        }
        cases.push_back({WayOut::Finished, fast, true});
    }
    return cases;
}

class SlowAndAtOnce : public ::testing::TestWithParam<FixedCase> {};

TEST_P(SlowAndAtOnce, EndTheSame) {
    const FixedCase& test = GetParam();
    if (test.Way == WayOut::FileImmutable && !ImmutableFilesWork()) {
        GTEST_SKIP() << "the temporary directory takes no immutable flag";
    }
    RunPlan plan;
    plan.Keys = test.Editing ? EditingScript() : TypeAnswers(PlainAnswers);
    plan.Way = test.Way;
    plan.Cut = MidForm(plan.Keys);
    PairResult result = RunSlowAndFast(plan, test.Fast);
    ExpectSameEnd(plan, test.Fast, result);
    if (test.Way == WayOut::Finished || test.Way == WayOut::Resize) {
        EXPECT_EQ(result.Slow.File, test.Editing ? EditedFile() : PlainFile());
    } else if (test.Way == WayOut::FileImmutable) {
        EXPECT_EQ(result.Slow.File, "older\r\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Fixed, SlowAndAtOnce, ::testing::ValuesIn(FixedCases()), FixedName);

// --- Seeded scripts --------------------------------------------------------------------

int FromEnvironment(const char* name, int otherwise) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::atoi(value) : otherwise;
}

const WayOut Ways[] = {
    WayOut::Finished, WayOut::FileIsADirectory, WayOut::FileImmutable, WayOut::ReadOnlyDirectory,
    WayOut::BreakKey, WayOut::Sigterm,          WayOut::Sighup,        WayOut::Resize};
const Typing FastTypings[] = {Typing::AtOnce, Typing::DuringFade, Typing::BehindRelay};
constexpr std::uint32_t WayCount = std::size(Ways);

// Every way out in turn, and over three turns every typing with each.
WayOut WayOf(std::uint32_t seed) {
    return Ways[seed % WayCount];
}
Typing TypingOf(std::uint32_t seed) {
    return FastTypings[(seed % WayCount + seed / WayCount) % std::size(FastTypings)];
}

RunPlan SeededPlan(std::uint32_t seed) {
    RunPlan plan;
    plan.Keys = RandomScript(seed);
    plan.Way = WayOf(seed);
    // Somewhere in the fields, not at the form's last key.
    std::mt19937 random(seed ^ 0x5eed);
    std::size_t firstField = FieldEnds(plan.Keys)[0];
    plan.Cut = std::uniform_int_distribution<std::size_t>(1, plan.Keys.size() - 2)(random);
    if (plan.Way == WayOut::Resize) {
        plan.Cut = std::max(plan.Cut, firstField + 1);
    }
    return plan;
}

std::vector<std::uint32_t> Seeds() {
    std::vector<std::uint32_t> seeds;
    int first = FromEnvironment("KORVID_DIFF_SEED", 1);
    for (int i = 0; i < FromEnvironment("KORVID_DIFF_RUNS", 8); ++i) {
        seeds.push_back(std::uint32_t(first + i));
    }
    return seeds;
}

class SeededScript : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(SeededScript, EndsTheSameSlowAndAtOnce) {
    std::uint32_t seed = GetParam();
    RunPlan plan = SeededPlan(seed);
    if (plan.Way == WayOut::FileImmutable && !ImmutableFilesWork()) {
        GTEST_SKIP() << "the temporary directory takes no immutable flag";
    }
    SCOPED_TRACE("seed " + std::to_string(seed) + " (KORVID_DIFF_SEED=" + std::to_string(seed) +
                 " KORVID_DIFF_RUNS=1 runs it again): " + NameOf(plan.Way) + ", " +
                 NameOf(TypingOf(seed)) + ", cut before key " + std::to_string(plan.Cut) +
                 "; keys " + DescribeKeys(plan.Keys));
    PairResult result = RunSlowAndFast(plan, TypingOf(seed));
    ExpectSameEnd(plan, TypingOf(seed), result);
}

INSTANTIATE_TEST_SUITE_P(Seeded, SeededScript, ::testing::ValuesIn(Seeds()),
                         [](const ::testing::TestParamInfo<std::uint32_t>& info) {
                             return "Seed" + std::to_string(info.param) + "_" +
                                    NameOf(WayOf(info.param)) + "_" + NameOf(TypingOf(info.param));
                         });

} // namespace
