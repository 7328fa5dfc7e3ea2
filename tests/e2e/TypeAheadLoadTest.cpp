// Type-ahead under load: ten thousand keys typed while the first fade is
// still running (the answers, Enters, four fields left with Esc, and editing
// and extended keys in several terminals' forms) give exactly the file they
// should: no key lost, none out of order, no Esc taken together with the key
// after it.
//
// An Esc followed at once by another key is Alt with that key, by design,
// as terminals send Alt: so after each Esc the keys stop until the program
// has read it, and 60 ms more, and the load goes out in five bursts split at
// the Escs.
#include "e2e/ExpectedApplicationFile.h"
#include "e2e/ProgramPane.h"
#include "picture/PictureGlyphs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int LoadKeys = 10000;

// The answers as typed (UTF-8), in the form's order; "" for a field left
// with Esc after some typing.
const std::vector<std::string> Answers = {
    "Kestrel Caf\u00e9",
    "", // Esc
    "kestrel@fjord.example.org",
    "Night Owls, Dusk Runners",
    "Gr\u00fcn Haven",
    "120",
    "500",
    "yes",
    "no",
    "", // Esc
    "yes",
    "no",
    "yes",
    "no",
    "no",
    "yes",
    "yes",
    "no",
    "yes",
    "no",
    "Vole/Night Owls",
    "", // Esc
    "Heron/Dusk",
    "Fast lines and a quiet life, year after year.",
    "Two years on the boards, all of them clean.",
    "", // Esc
    "Please, \u00bfwhy not?",
};
const bool LeftWithEsc[27] = {false, true,  false, false, false, false, false, false, false,
                              true,  false, false, false, false, false, false, false, false,
                              false, false, false, true,  false, false, false, true,  false};

// The characters of a typed answer, each as its UTF-8 bytes.
std::vector<std::string> CharactersOf(const std::string& typed) {
    std::vector<std::string> characters;
    for (std::size_t at = 0; at < typed.size();) {
        std::size_t start = at;
        TakeUtf8(typed, at);
        characters.push_back(typed.substr(start, at - start));
    }
    return characters;
}

// The answer as the file holds it: code page 437 bytes.
std::string StoredForm(const std::string& typed) {
    std::string stored;
    for (const std::string& character : CharactersOf(typed)) {
        std::size_t at = 0;
        stored += char(CodeOfGlyph(TakeUtf8(character, at)));
    }
    return stored;
}

// One key as a terminal sends it.
using Key = std::string;

// Several forms of each, as different terminals send them.
const std::vector<Key> LeftKeys = {"\x1b[D", "\x1bOD"};
const std::vector<Key> RightKeys = {"\x1b[C", "\x1bOC"};
const std::vector<Key> HomeKeys = {"\x1b[H", "\x1bOH", "\x1b[1~", "\x1b[7~"};
const Key InsertKey = "\x1b[2~";
const Key DeleteKey = "\x1b[3~";
const std::vector<Key> BackspaceKeys = {"\x7f", "\x08"};
// Keys a field ignores: Up, Down, Page Up, F5.
const std::vector<Key> IgnoredKeys = {"\x1b[A", "\x1bOB", "\x1b[5~", "\x1b[15~"};

struct LoadMaker {
    std::mt19937 Random{20240};

    template <typename T> const T& AnyOf(const std::vector<T>& choices) {
        return choices[std::uniform_int_distribution<std::size_t>(0, choices.size() - 1)(Random)];
    }
    int Below(int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(Random); }

    // Keys that change nothing in the text, with `typed` characters typed
    // so far at the end of a field of limit `maxLen`; at most `budget`.
    std::vector<Key> Noise(int typed, int maxLen, int budget) {
        for (;;) {
            switch (Below(5)) {
            case 0: // a letter and Backspace, while the limit allows a letter
                if (budget >= 2 && typed + 1 < maxLen) {
                    return {std::string(1, char('p' + Below(10))), AnyOf(BackspaceKeys)};
                }
                break;
            case 1: // Left and Right
                if (budget >= 2 && typed >= 1) {
                    return {AnyOf(LeftKeys), AnyOf(RightKeys)};
                }
                break;
            case 2: { // Home, then Right back to the end
                if (typed >= 1 && typed <= 6 && budget >= typed + 1) {
                    std::vector<Key> keys = {AnyOf(HomeKeys)};
                    for (int i = 0; i < typed; ++i) {
                        keys.push_back(AnyOf(RightKeys));
                    }
                    return keys;
                }
                break;
            }
            case 3: // Delete at the end: nothing to delete
                return {DeleteKey};
            default:
                return {AnyOf(IgnoredKeys)};
            }
        }
    }
};

// One field's keys: characters typed at the end, with room for noise
// between them, then the keys that finish the field.
struct FieldPlan {
    int MaxLen;
    std::vector<std::string> Typed;
    std::vector<std::vector<Key>> NoiseAt; // before Typed[k]; the last after all
    std::vector<Key> Finish;

    int KeyCount() const {
        int count = int(Typed.size() + Finish.size());
        for (const std::vector<Key>& noise : NoiseAt) {
            count += int(noise.size());
        }
        return count;
    }
};

// Typing the answer, each character at the end; a long answer gets a
// correction: typed with a character left out, put back with Left and
// Insert, or with one too many, taken out with Left and Delete.
FieldPlan PlanField(LoadMaker& maker, int field) {
    FieldPlan plan;
    plan.MaxLen = FormPlaces[field].MaxLen;
    std::vector<std::string> characters = CharactersOf(Answers[field]);
    int length = int(characters.size());
    if (LeftWithEsc[field]) {
        plan.Typed = {"z", "z"};
        plan.Finish = {"\x1b"};
    } else if (length >= 8 && field % 2 == 0) {
        int left = 1 + maker.Below(length - 2);
        plan.Typed = characters;
        plan.Typed.erase(plan.Typed.begin() + left);
        for (int i = 0; i < length - 1 - left; ++i) {
            plan.Finish.push_back(maker.AnyOf(LeftKeys));
        }
        plan.Finish.insert(plan.Finish.end(), {InsertKey, characters[std::size_t(left)], "\r"});
    } else if (length >= 8 && length + 1 < plan.MaxLen) {
        int extra = 1 + maker.Below(length - 2);
        plan.Typed = characters;
        plan.Typed.insert(plan.Typed.begin() + extra, "#");
        for (int i = 0; i < length + 1 - extra; ++i) {
            plan.Finish.push_back(maker.AnyOf(LeftKeys));
        }
        plan.Finish.insert(plan.Finish.end(), {DeleteKey, "\r"});
    } else {
        plan.Typed = characters;
        plan.Finish = {"\r"};
    }
    plan.NoiseAt.resize(plan.Typed.size() + 1);
    return plan;
}

struct Load {
    // Each ends with an Esc but the last.
    std::vector<std::vector<Key>> Bursts;
    int Keys = 0;
};

Load MakeLoad() {
    LoadMaker maker;
    std::vector<FieldPlan> plans;
    int keys = 1; // the title's key
    for (int field = 0; field < 27; ++field) {
        plans.push_back(PlanField(maker, field));
        keys += plans.back().KeyCount();
    }
    while (keys < LoadKeys) {
        FieldPlan& plan = plans[std::size_t(maker.Below(27))];
        int typed = maker.Below(int(plan.NoiseAt.size()));
        std::vector<Key> noise = maker.Noise(typed, plan.MaxLen, LoadKeys - keys);
        std::vector<Key>& slot = plan.NoiseAt[std::size_t(typed)];
        slot.insert(slot.end(), noise.begin(), noise.end());
        keys += int(noise.size());
    }

    Load load;
    std::vector<Key> burst = {"\x1bOP"}; // F1 for the title, an extended key taken whole
    for (const FieldPlan& plan : plans) {
        for (std::size_t k = 0; k <= plan.Typed.size(); ++k) {
            burst.insert(burst.end(), plan.NoiseAt[k].begin(), plan.NoiseAt[k].end());
            if (k < plan.Typed.size()) {
                burst.push_back(plan.Typed[k]);
            }
        }
        burst.insert(burst.end(), plan.Finish.begin(), plan.Finish.end());
        if (plan.Finish.back() == "\x1b") {
            load.Bursts.push_back(burst);
            burst.clear();
        }
    }
    load.Bursts.push_back(burst);
    for (const std::vector<Key>& each : load.Bursts) {
        load.Keys += int(each.size());
    }
    return load;
}

// What the process has read so far, in bytes (rchar of /proc/<pid>/io).
long long BytesRead(pid_t pid) {
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string name;
    long long value = -1;
    while (io >> name >> value) {
        if (name == "rchar:") {
            return value;
        }
    }
    return -1;
}

// send-keys takes a few thousand bytes a command: the keys go in pieces
// of whole keys, one command after the other. Returns the bytes sent.
long long SendInPieces(const TmuxSession& session, const std::vector<Key>& keys) {
    constexpr std::size_t Piece = 3000;
    long long sent = 0;
    std::string piece;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        piece += keys[i];
        if (piece.size() >= Piece || i + 1 == keys.size()) {
            session.SendBytes(piece);
            sent += (long long)piece.size();
            piece.clear();
        }
    }
    return sent;
}

TEST(TypeAheadUnderLoad, TenThousandKeysDuringTheFirstFadeGiveTheirFile) {
    Load load = MakeLoad();
    ASSERT_EQ(load.Keys, LoadKeys);
    ASSERT_EQ(load.Bursts.size(), 5u);
    std::vector<std::string> stored;
    for (const std::string& answer : Answers) {
        stored.push_back(StoredForm(answer));
    }

    ProgramPane pane;
    ASSERT_TRUE(pane.ReachFirstFade()) << pane.Session.Screen();
    const pid_t pid = pane.Pid();
    const long long readBefore = BytesRead(pid);
    ASSERT_GE(readBefore, 0) << "no /proc/" << pid << "/io";
    long long sent = 0;
    for (std::size_t i = 0; i < load.Bursts.size(); ++i) {
        sent += SendInPieces(pane.Session, load.Bursts[i]);
        if (i + 1 < load.Bursts.size()) {
            // The Esc read, then silence after it.
            ASSERT_TRUE(pane.Session.WaitFor(
                [&](const std::string&) { return BytesRead(pid) - readBefore >= sent; }, 10s))
                << "the program took " << BytesRead(pid) - readBefore << " of " << sent << " bytes";
            std::this_thread::sleep_for(60ms);
        }
    }
    ASSERT_TRUE(pane.Session.WaitForExit(60s)) << pane.Session.Screen();
    EXPECT_EQ(pane.Session.ExitStatus(), 0) << pane.Session.Screen();
    EXPECT_EQ(pane.Dir.Read("korvid.app"), ExpectedApplicationFile(stored));
}

} // namespace
