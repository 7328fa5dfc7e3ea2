// The application file written by the real program in tmux: the form typed
// in, the file as it lands on the disk and the writes that carried it there,
// and a file that cannot be written ending the program with the run-time
// error report where the editor left the cursor.
#include "e2e/StraceCheck.h"
#include "e2e/TestDirectory.h"
#include "e2e/TmuxSession.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string Binary = KORVID_BINARY;
constexpr int FieldCount = 27;
constexpr int LastReasonRow = 21;

// The answers in the order the form asks for them.
const std::vector<std::string> TypedAnswers = {
    "Kestrel",                   // handle
    "kes",                       // IRC nickname
    "kestrel@fjord.example.org", // e-mail
    "Night Owls",                // past affiliations
    "Caf\xc3\xa9 Noir",          // current (e acute typed as UTF-8)
    "120",                       // megs a day
    "500",                       // shell size
    "yes",
    "no",
    "no",
    "no", // art
    "yes",
    "yes",
    "no", // couriering
    "no",
    "no",
    "yes",
    "yes",
    "no",
    "yes", // coding
    "Vole/Night Owls",
    "Pike/none",
    "Heron/Dusk", // references
    "Fast lines\tand a quiet life.",
    "Two years on the boards,\nall of them clean.", // Ctrl+J inside the answer
    "",
    "Please.",
};

// What the file must hold for TypedAnswers, written out by hand.
const std::string ExpectedFile = "Handle         : Kestrel\r\n"
                                 "IRC Nickname   : kes\r\n"
                                 "Email Address  : kestrel@fjord.example.org\r\n"
                                 "Past Affils    : Night Owls\r\n"
                                 "Current Affils : Caf\x82 Noir\r\n"
                                 "Reference 1    : Vole/Night Owls\r\n"
                                 "Reference 2    : Pike/none\r\n"
                                 "Reference 3    : Heron/Dusk\r\n"
                                 "Reason's why we should accept Kestrel:\r\n"
                                 "\r\n"
                                 "Fast lines\tand a quiet life.\r\n"
                                 "Two years on the boards,\nall of them clean.\r\n"
                                 "\r\n"
                                 "Please.\r\n"
                                 "\r\n"
                                 "\r\n"
                                 "Kestrel can move 120 Megz per day for the group.\r\n"
                                 "Kestrel's Shell size is 500 Mb's.\r\n"
                                 "Can Kestrel do aski??   yes\r\n"
                                 "Can Kestrel do ansi??   no\r\n"
                                 "Can Kestrel do vga??    no\r\n"
                                 "Can Kestrel do Demo's?? no\r\n"
                                 "Can Kestrel Courier to BBS's??         yes\r\n"
                                 "Can Kestrel Courier to Inet-bbs's??    yes\r\n"
                                 "Can Kestrel Courier to Inet-Inet??     no\r\n"
                                 "Can Kestrel code in PC-Board PPL??     no\r\n"
                                 "Can Kestrel code in vBASIC??           no\r\n"
                                 "Can Kestrel code in C??                yes\r\n"
                                 "Can Kestrel code in C++??              yes\r\n"
                                 "Can Kestrel code in Turbo Pascal??     no\r\n"
                                 "Can Kestrel code in Assembly??         yes\r\n";

// The program in a pane whose working directory is a fresh one.
struct ProgramRun {
    TestDirectory Dir;
    TmuxSession Session;

    explicit ProgramRun(const std::string& command = Binary)
        : Session("ulimit -c 0; " + command, InDirectory(Dir)) {}

    // Past the title, with the form on the screen.
    bool ReachForm() const {
        if (!Session.WaitFor([](const std::string& screen) { return !screen.empty(); }, 10s)) {
            return false;
        }
        Session.SendBytes(" ");
        return Session.WaitForText("HaNDLe", 10s);
    }

    // Types the answers, each ended by Enter but the last one when
    // `finishLast` is false.
    void TypeAnswers(const std::vector<std::string>& answers, bool finishLast) const {
        std::string keys;
        for (std::size_t i = 0; i < answers.size(); ++i) {
            keys += answers[i];
            if (finishLast || i + 1 < answers.size()) {
                keys += "\r";
            }
        }
        Session.SendBytes(keys);
    }
};

// The screen column (0-based) at which byte `at` of a captured line stands.
int ColumnsBefore(const std::string& line, std::size_t at) {
    int columns = 0;
    for (std::size_t i = 0; i < at; ++i) {
        columns += (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80;
    }
    return columns;
}

// The text after the last " = " of an strace line: the call's result.
std::string CallResult(const std::string& line) {
    std::size_t at = line.rfind(") = ");
    return at == std::string::npos ? "" : line.substr(at + 4);
}

// The first argument of `call` in an strace line ("" if the line is not
// that call).
std::string FirstArgument(const std::string& line, const std::string& call) {
    std::size_t at = line.find(call + "(");
    if (at == std::string::npos ||
        (at > 0 && std::isalnum(static_cast<unsigned char>(line[at - 1])))) {
        return "";
    }
    std::size_t start = at + call.size() + 1;
    std::size_t end = line.find_first_of(",)", start);
    return end == std::string::npos ? "" : line.substr(start, end - start);
}

// The new korvid.app in an strace log: the sizes of the writes to it from
// its open (under a name of its own beside korvid.app) to its close, and
// whether it was then renamed to korvid.app.
struct FileWrites {
    std::vector<int> Sizes;
    bool Renamed = false;
};

FileWrites WritesToTheFile(const std::string& log) {
    FileWrites writes;
    std::vector<int>& sizes = writes.Sizes;
    std::string fd;
    std::string name;
    bool closed = false;
    std::istringstream lines(log);
    const std::string open = "openat(AT_FDCWD, \"korvid.app.new-";
    for (std::string line; std::getline(lines, line);) {
        if (line.find(open) != std::string::npos && line.find("O_CREAT") != std::string::npos) {
            fd = CallResult(line);
            std::size_t start = line.find('"') + 1;
            name = line.substr(start, line.find('"', start) - start);
        } else if (closed &&
                   line.find("rename(\"" + name + "\", \"korvid.app\") = 0") != std::string::npos) {
            writes.Renamed = true;
        } else if (!fd.empty() && FirstArgument(line, "write") == fd) {
            std::size_t end = line.rfind(") = ");
            std::size_t comma = line.rfind(", ", end);
            std::string count = line.substr(comma + 2, end - comma - 2);
            sizes.push_back(std::stoi(count));
            EXPECT_EQ(count, CallResult(line)) << "a write the disk did not take whole: " << line;
        } else if (!fd.empty() && FirstArgument(line, "close") == fd) {
            fd.clear();
            closed = true;
        }
    }
    return writes;
}

TEST(ApplicationFile, TypedFormLandsOnDiskInWholeBuffers) {
    SKIP_WITHOUT_STRACE();
    ASSERT_EQ(TypedAnswers.size(), std::size_t(FieldCount));
    TestDirectory traces;
    const std::string log = traces.File("trace");
    ProgramRun run("strace -f -qq -o " + ShellQuote(log) +
                   " -e trace=openat,write,close,rename -e signal=none " + ShellQuote(Binary));
    ASSERT_TRUE(run.ReachForm()) << run.Session.Screen();
    run.TypeAnswers(TypedAnswers, true);
    ASSERT_TRUE(run.Session.WaitForExit(30s)) << run.Session.Screen();
    EXPECT_EQ(run.Session.ExitStatus(), 0);

    EXPECT_EQ(run.Dir.Read("korvid.app"), ExpectedFile);
    FileWrites writes = WritesToTheFile(traces.Read("trace"));
    const std::vector<int>& sizes = writes.Sizes;
    ASSERT_EQ(sizes.size(), (ExpectedFile.size() + 127) / 128) << traces.Read("trace");
    EXPECT_TRUE(writes.Renamed) << "the whole file takes the name after its close";
    for (std::size_t i = 0; i + 1 < sizes.size(); ++i) {
        EXPECT_EQ(sizes[i], 128) << "write " << i;
    }
    EXPECT_EQ(sizes.back(), int(ExpectedFile.size() % 128)) << "the last write, at the close";
}

TEST(ApplicationFile, EmptyHandleWritesNoFile) {
    ProgramRun run;
    std::ofstream(run.Dir.File("korvid.app"), std::ios::binary) << "older\r\n";
    ASSERT_TRUE(run.ReachForm()) << run.Session.Screen();
    std::vector<std::string> answers = TypedAnswers;
    answers[0] = "";
    run.TypeAnswers(answers, true);
    ASSERT_TRUE(run.Session.WaitForExit(30s)) << run.Session.Screen();
    EXPECT_EQ(run.Session.ExitStatus(), 0);
    EXPECT_EQ(run.Dir.Read("korvid.app"), "older\r\n");
}

constexpr std::string_view Report = "Runtime error 005 at 0001:0010.";

// A directory in the file's place: the create is refused with access denied,
// the report stands where the cursor was in the last reason field, and the
// form stays on the screen.
TEST(ApplicationFile, RefusedFileEndsWithTheReportAtTheCursor) {
    ProgramRun run;
    std::filesystem::create_directory(run.Dir.File("korvid.app"));
    ASSERT_TRUE(run.ReachForm()) << run.Session.Screen();
    std::vector<std::string> answers(FieldCount);
    answers[0] = "Joe";
    answers[FieldCount - 1] = "Because.";
    run.TypeAnswers(answers, false);
    ASSERT_TRUE(run.Session.WaitFor([&](const std::string&) {
        return run.Session.Line(LastReasonRow).find("Because.") != std::string::npos;
    })) << run.Session.Screen();
    int column = std::stoi(run.Session.Query("#{cursor_x}"));
    int row = std::stoi(run.Session.Query("#{cursor_y}")) + 1;
    ASSERT_EQ(row, LastReasonRow);

    run.Session.SendBytes("\r");
    ASSERT_TRUE(run.Session.WaitForExit(10s)) << run.Session.Screen();
    EXPECT_EQ(run.Session.ExitStatus(), 5);
    // tmux may scroll the ended pane by a row for its notice: the form's
    // handle row (row 3) tells where the picture stands.
    const std::vector<std::string> lines = run.Session.ScreenLines();
    int handleRow = 0;
    int reportRow = 0;
    std::size_t at = std::string::npos;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (handleRow == 0 && lines[i].find("HaNDLe") != std::string::npos) {
            handleRow = int(i) + 1;
        }
        if (reportRow == 0 && lines[i].find(Report) != std::string::npos) {
            reportRow = int(i) + 1;
            at = lines[i].find(Report);
        }
    }
    ASSERT_NE(handleRow, 0) << "the form is no longer on the screen\n" << run.Session.Screen();
    ASSERT_NE(reportRow, 0) << run.Session.Screen();
    EXPECT_EQ(reportRow - handleRow, row - 3) << run.Session.Screen();
    EXPECT_EQ(ColumnsBefore(lines[std::size_t(reportRow - 1)], at), column) << run.Session.Screen();
    EXPECT_TRUE(std::filesystem::is_empty(run.Dir.File("korvid.app")));
}

} // namespace
