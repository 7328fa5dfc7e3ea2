// The whole form in a real terminal: an application typed field by field as
// a person would, with corrections, and the same keys typed ahead all at
// once; each run ends with status 0, the cursor on column 1 of row 23 and
// the terminal's settings as they were.
#include "e2e/TestDirectory.h"
#include "e2e/TmuxSession.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

const std::string Binary = KORVID_BINARY;

// What terminals send for the editing keys.
const std::string Backspace = "\x7f";
const std::string Left = "\x1b[D";
const std::string Home = "\x1b[H";
const std::string End = "\x1b[F";
const std::string Insert = "\x1b[2~";
const std::string Delete = "\x1b[3~";
const std::string Enter = "\r";
const std::string Esc = "\x1b";

// One field: where it stands, the keys typed into it, what its cells then
// show, and the answer it gives.
struct FieldEntry {
    int Column;
    int Row;
    std::string Keys;
    std::string Shown;
    bool Escaped;
};

// Positions as the form lays them out; the keys make use of every editing
// key, and one field is left with Esc.
const std::vector<FieldEntry> Entries = {
    {12, 3, "Quillfeathre" + Backspace + Backspace + "er", "Quillfeather", false},
    {14, 4, "quil" + Backspace + "ll", "quill", false},
    {16, 5, "quill@example.org", "quill@example.org", false},
    {17, 6, "Lantern" + Home + Insert + Insert + "nO", "nOLantern", false},
    {19, 7, "Drift", "Drift", false},
    {35, 8, "20" + Left + "5", "25", false},
    {27, 9, "1000", "100", false}, // the limit drops the fourth key
    {24, 11, "Yes", "Yes", false},
    {36, 11, "No", "No", false},
    {47, 11, "yes" + Home + "Y", "Yes", false},
    {58, 11, "No", "No", false},
    {21, 12, "Yes", "Yes", false},
    {37, 12, "Yes", "Yes", false},
    {54, 12, "Nox" + Backspace, "No", false},
    {21, 13, "No", "No", false},
    {34, 13, "No", "No", false},
    {42, 13, "Yes", "Yes", false},
    {52, 13, "xNo" + Home + Delete, "No", false},
    {61, 13, "No", "No", false},
    {71, 13, "Yes", "Yes", false},
    {38, 14, "Ash/Drift", "Ash/Drift", false},
    {38, 15, "Birch/Lantern", "Birch/Lantern", false},
    {38, 16, "never mind", "never mind", true},
    // End steps over the placeholder after the text: it shows as a blank
    // and is left out of the answer.
    {5, 18, "Four years of clean sends" + End + "and no nukes.",
     "Four years of clean sends and no nukes.", false},
    {5, 19, "Fast lines.", "Fast lines.", false},
    {5, 20, "", "", false},
    {5, 21, "Thanks.", "Thanks.", false},
};

// The keys of `bytes` one by one: a character, or a whole escape sequence.
std::vector<std::string> SplitKeys(const std::string& bytes) {
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t end = i + 1;
        if (bytes[i] == '\x1b' && end < bytes.size() && bytes[end] == '[') {
            ++end;
            while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7e)) {
                ++end;
            }
            ++end;
        }
        keys.push_back(bytes.substr(i, end - i));
        i = end;
    }
    return keys;
}

// The screen cells of `line` from `column`, `count` of them; the pictures
// are drawn with characters that take several bytes.
std::string CellsOf(const std::string& line, int column, int count) {
    std::vector<std::string> cells;
    for (std::size_t i = 0; i < line.size();) {
        std::size_t length = 1;
        while (i + length < line.size() && (line[i + length] & 0xC0) == 0x80) {
            ++length;
        }
        cells.push_back(line.substr(i, length));
        i += length;
    }
    std::string text;
    for (int c = column; c < column + count; ++c) {
        text += c - 1 < int(cells.size()) ? cells[std::size_t(c - 1)] : " ";
    }
    return text;
}

// The program in a pane of a fresh directory, with the terminal's settings
// saved before it starts and after it ends.
struct FormRun {
    TestDirectory Dir;
    TmuxSession Session;

    FormRun()
        : Session("ulimit -c 0; stty -g > before; " + ShellQuote(Binary) + "; stty -g > after",
                  InDirectory(Dir)) {}

    void Type(const std::string& bytes) const {
        for (const std::string& key : SplitKeys(bytes)) {
            Session.SendBytes(key);
        }
    }

    bool Shows(const FieldEntry& entry) const {
        return Session.WaitFor([&](const std::string&) {
            return CellsOf(Session.Line(entry.Row), entry.Column, int(entry.Shown.size())) ==
                   entry.Shown;
        });
    }

    // Until the program has the terminal to itself: its settings are no
    // longer the shell's.
    bool ProgramHasTheTerminal() const {
        std::string tty = Session.Query("#{pane_tty}");
        return Session.WaitFor([&](const std::string&) {
            std::string before = Dir.Read("before");
            return !before.empty() && RunProcess({"stty", "-F", tty, "-g"}).Output != before;
        });
    }

    void ExpectCleanEnd() const {
        ASSERT_TRUE(Session.WaitForExit(30s)) << Session.Screen();
        EXPECT_EQ(Session.ExitStatus(), 0);
        EXPECT_EQ(Session.Query("#{cursor_x},#{cursor_y}"), "0,22");
        ASSERT_FALSE(Dir.Read("before").empty());
        EXPECT_EQ(Dir.Read("after"), Dir.Read("before"));
    }

    void ExpectAnswersInTheFile(bool withEsc) const {
        std::string file = Dir.Read("korvid.app");
        EXPECT_NE(file.find("Handle         : Quillfeather\r\n"), std::string::npos) << file;
        EXPECT_NE(file.find("Past Affils    : nOLantern\r\n"), std::string::npos) << file;
        EXPECT_NE(file.find("Quillfeather can move 25 Megz"), std::string::npos) << file;
        EXPECT_NE(file.find("Quillfeather's Shell size is 100 Mb's."), std::string::npos) << file;
        EXPECT_NE(file.find("\r\nFour years of clean sendsand no nukes.\r\n"), std::string::npos)
            << file;
        std::string reference3 = withEsc ? "" : "never mind";
        EXPECT_NE(file.find("Reference 3    : " + reference3 + "\r\n"), std::string::npos) << file;
    }
};

TEST(Form, TypedFieldByField) {
    FormRun run;
    ASSERT_TRUE(run.Session.WaitFor([](const std::string& screen) { return !screen.empty(); }, 10s))
        << "no title picture";
    run.Type(" ");
    ASSERT_TRUE(run.Session.WaitForText("HaNDLe", 10s)) << run.Session.Screen();
    for (const FieldEntry& entry : Entries) {
        SCOPED_TRACE(entry.Shown);
        run.Type(entry.Keys);
        ASSERT_TRUE(run.Shows(entry)) << run.Session.Screen();
        if (entry.Escaped) {
            run.Type(Esc);
            // A lone Esc is told from the start of a key's sequence by the
            // silence after it.
            std::this_thread::sleep_for(300ms);
        } else {
            run.Type(Enter);
        }
    }
    run.ExpectCleanEnd();
    run.ExpectAnswersInTheFile(true);
}

TEST(Form, TypedAheadAllAtOnce) {
    FormRun run;
    ASSERT_TRUE(run.ProgramHasTheTerminal());
    // Esc straight before another key would be that key with Alt: the
    // escaped field ends with Enter here.
    std::string keys = " ";
    for (const FieldEntry& entry : Entries) {
        keys += entry.Keys + Enter;
    }
    run.Session.SendBytes(keys);
    run.ExpectCleanEnd();
    run.ExpectAnswersInTheFile(false);
}

} // namespace
