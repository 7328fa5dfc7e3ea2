// The program as a BBS door. A board's launch as Synchronet does it on
// Linux (a raw pseudo-terminal of 80 x 25, TERM=pc3, a DOOR32.SYS), read by
// a model of a code page 437 terminal with CTerm's ways (glyphs from the
// reference table, a wrap as soon as the last column is written): every
// cell of each picture, korvid.app byte for byte, two nodes at once, the
// caller's time running out, the callers refused. And the socket door: the
// caller's telnet connection handed on by the board, with Debian's telnet
// client on a pseudo-terminal at the caller's end, through 127.0.0.1.
#include "e2e/DoorLauncher.h"
#include "e2e/ExpectedApplicationFile.h"
#include "e2e/ProgramPane.h"
#include "e2e/TestDirectory.h"
#include "unit/console/terminal/Cp437Reference.h"
#include "unit/console/terminal/ModelTerminal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

const std::string Binary = KORVID_BINARY;

// The glyph a code page 437 terminal shows for each byte, as UTF-8.
const std::vector<std::string>& Cp437Glyphs() {
    static const std::vector<std::string> glyphs = [] {
        std::vector<std::string> table;
        for (char32_t c : ReadCp437Reference(KORVID_CP437_GLYPHS)) {
            table.push_back(ReferenceUtf8(c));
        }
        return table;
    }();
    return glyphs;
}

// A BBS terminal: code page 437, and CTerm's wrap.
struct BbsTerminal {
    ModelTerminal Model;
    std::size_t Fed = 0;

    BbsTerminal() {
        Model.ByteGlyphs = Cp437Glyphs();
        Model.WrapAtOnce = true;
    }
    void Take(const std::string& output) {
        Model.FeedPiece(std::string_view(output).substr(Fed));
        Fed = output.size();
    }
};

// DOS text colour to ANSI colour number: blue 1 is ANSI's 4, red 4 its 1.
int AnsiNumber(int colour) {
    return (colour & 0b1010) | ((colour & 1) << 2) | ((colour >> 2) & 1);
}

// The cells that differ from `picture`, a few described; "" when none.
std::string Differences(const std::vector<ModelCell>& cells, const ScreenImage& picture) {
    std::string report;
    int count = 0;
    for (int index = 0; index < ScreenCells; ++index) {
        Byte code = picture.Bytes[index * 2];
        Byte attribute = picture.Bytes[index * 2 + 1];
        const ModelCell& cell = cells[std::size_t(index)];
        std::string glyph = Cp437Glyphs()[code];
        std::string back = "ansi:" + std::to_string(AnsiNumber((attribute >> 4) & 7));
        std::string fore = "ansi:" + std::to_string(AnsiNumber(attribute & 15));
        bool same = cell.Glyph == glyph &&
                    (cell.Pen.Background == back ||
                     (cell.Pen.Background == "default" && back == "ansi:0")) &&
                    (glyph == " " || cell.Pen.Foreground == fore);
        if (!same && ++count <= 3) {
            report += "column " + std::to_string(index % 80 + 1) + ", row " +
                      std::to_string(index / 80 + 1) + ": \"" + cell.Glyph + "\" " +
                      cell.Pen.Foreground + " on " + cell.Pen.Background + ", picture \"" + glyph +
                      "\" " + fore + " on " + back + "\n";
        }
    }
    return count > 3 ? report + std::to_string(count - 3) + " more\n" : report;
}

// What the caller saw before the screen first scrolled (the line end the
// program leaves the terminal with, below the closing picture).
const std::vector<ModelCell>& Seen(const ModelTerminal& model) {
    return model.Scrolled ? model.BeforeFirstScroll : model.Cells;
}

const ScreenImage& Picture(const std::string& name) {
    static const ScreenImage intro = LoadProgramPicture("intro.pic");
    static const ScreenImage form = LoadProgramPicture("form.pic");
    static const ScreenImage closing = LoadProgramPicture("closing.pic");
    return name == "intro" ? intro : name == "form" ? form : closing;
}

// Answers in the form's order; the handle has a code page 437 letter
// (e acute, 0x82) typed as the byte a BBS terminal sends for it.
std::vector<std::string> Answers(const std::string& handle) {
    return {handle,
            "kes",
            "kestrel@fjord.example.org",
            "Night Owls",
            "Caf\x82 Noir",
            "120",
            "500",
            "yes",
            "no",
            "no",
            "no",
            "yes",
            "yes",
            "no",
            "no",
            "no",
            "yes",
            "yes",
            "no",
            "yes",
            "Vole/Night Owls",
            "Pike/none",
            "Heron/Dusk",
            "Fast lines.",
            "Two years.",
            "",
            "Please."};
}

std::string Keys(const std::vector<std::string>& answers) {
    std::string keys;
    for (const std::string& answer : answers) {
        keys += answer + "\r";
    }
    return keys;
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> BoardEnvironment(const std::string& term = "pc3") {
    return {"TERM=" + term, "LANG=C.UTF-8", "PATH=/usr/bin:/bin", "HOME=/tmp"};
}

double SecondsBetween(std::chrono::steady_clock::time_point from,
                      std::chrono::steady_clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// The bytes a code page 437 terminal is sent: glyph bytes, escape
// sequences and the few controls they use; none of the UTF-8 forms of the
// pictures' block, shade and line glyphs (E2 94-96 ...).
void ExpectOnlyCp437(const std::string& output) {
    for (const char* utf8 : {"\xe2\x94", "\xe2\x95", "\xe2\x96", "\xe2\x88"}) {
        EXPECT_EQ(output.find(utf8), std::string::npos) << "UTF-8 sent";
    }
    for (char c : output) {
        Byte byte = Byte(c);
        bool control = byte < 0x20 && byte != 0x1B && byte != '\r' && byte != '\n' &&
                       byte != '\b' && byte != '\a' && byte != 0x18;
        EXPECT_FALSE(control) << "control byte " << int(byte);
        if (control) {
            return;
        }
    }
}

// One door run as Synchronet starts it: in `dir`, with the drop file there.
struct Door {
    PtyProcess Process;
    BbsTerminal Terminal;

    Door(const TestDirectory& dir, std::vector<std::string> options,
         std::vector<std::string> environment = BoardEnvironment())
        : Process(Launch(dir, std::move(options), std::move(environment))) {}

    static LaunchSetup Launch(const TestDirectory& dir, std::vector<std::string> options,
                              std::vector<std::string> environment) {
        LaunchSetup setup;
        setup.Arguments = {Binary};
        setup.Arguments.insert(setup.Arguments.end(), options.begin(), options.end());
        setup.Environment = std::move(environment);
        setup.Directory = dir.Path.string();
        return setup;
    }

    // Until the model shows `picture` whole, the screen not yet scrolled.
    std::string AwaitPicture(const std::string& name, std::chrono::milliseconds timeout = 20s) {
        std::string differences;
        Process.WaitFor(
            [&] {
                Terminal.Take(Process.Output);
                differences = Differences(Seen(Terminal.Model), Picture(name));
                return differences.empty();
            },
            timeout);
        return differences;
    }
};

TEST(Door, SynchronetsLaunchShowsEachPictureCellForCellInCodePage437) {
    TestDirectory dir;
    // Comm type 2 with the board's own socket, which the door does not hold:
    // the caller is on the terminal.
    WriteFile(dir.File("DOOR32.SYS"), Door32Sys(2, 917, 60, 1, 4));
    Door door(dir, {"-D", dir.File("DOOR32.SYS")});
    std::string settings = door.Process.Settings();
    ASSERT_EQ(door.AwaitPicture("intro"), "");
    door.Process.Send(" ");
    ASSERT_EQ(door.AwaitPicture("form"), "");
    std::vector<std::string> answers = Answers("Kestrel");
    door.Process.Send(Keys(answers));
    ASSERT_EQ(door.AwaitPicture("closing"), "");
    ASSERT_TRUE(door.Process.WaitForExit(20s));
    EXPECT_EQ(door.Process.Status, 0);
    door.Terminal.Take(door.Process.Output);
    EXPECT_EQ(Differences(Seen(door.Terminal.Model), Picture("closing")), "");
    EXPECT_EQ(dir.Read("korvid.app"), ExpectedApplicationFile(answers));
    ExpectOnlyCp437(door.Process.Output);
    EXPECT_EQ(door.Terminal.Model.UnknownBytes, 0);
    EXPECT_EQ(door.Process.Settings(), settings) << "the board's terminal as it was";
    // The terminal's wrap is back on at the end, as the board had it.
    EXPECT_TRUE(door.Terminal.Model.AutoWrap);
}

// Two callers on two nodes in one directory: each node's file its own,
// whole; -N over the drop file's node; no other file left behind.
TEST(Door, TwoNodesAtOnceEachWriteAFileOfTheirOwn) {
    TestDirectory dir;
    std::filesystem::create_directory(dir.Path / "node1");
    std::filesystem::create_directory(dir.Path / "node2");
    WriteFile(dir.File("node1/DOOR32.SYS"), Door32Sys(0, 0, 60, 1, 1));
    WriteFile(dir.File("node2/DOOR32.SYS"), Door32Sys(0, 0, 60, 1, 7));
    std::string output = dir.File("korvid-%N.app");
    Door one(dir, {"-D", dir.File("node1/DOOR32.SYS"), "--output", output});
    Door two(dir, {"-DROPFILE", dir.File("node2/DOOR32.SYS"), "-N", "2", "--output", output});
    ASSERT_EQ(one.AwaitPicture("intro"), "");
    ASSERT_EQ(two.AwaitPicture("intro"), "");
    one.Process.Send(" ");
    two.Process.Send(" ");
    ASSERT_EQ(one.AwaitPicture("form"), "");
    ASSERT_EQ(two.AwaitPicture("form"), "");
    std::string keysOne = Keys(Answers("Kestrel"));
    std::string keysTwo = Keys(Answers("Osprey"));
    // Typed side by side, a few keys at a time.
    for (std::size_t at = 0; at < std::max(keysOne.size(), keysTwo.size()); at += 7) {
        one.Process.Send(at < keysOne.size() ? keysOne.substr(at, 7) : "");
        two.Process.Send(at < keysTwo.size() ? keysTwo.substr(at, 7) : "");
        one.Process.Pump(5ms);
        two.Process.Pump(5ms);
    }
    ASSERT_TRUE(one.Process.WaitForExit(30s));
    ASSERT_TRUE(two.Process.WaitForExit(30s));
    EXPECT_EQ(one.Process.Status, 0);
    EXPECT_EQ(two.Process.Status, 0);
    EXPECT_EQ(dir.Read("korvid-1.app"), ExpectedApplicationFile(Answers("Kestrel")));
    EXPECT_EQ(dir.Read("korvid-2.app"), ExpectedApplicationFile(Answers("Osprey")));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"korvid-1.app", "korvid-2.app", "node1", "node2"}));
}

// DOOR.SYS gives the seconds left: with 4 of them, a caller who sits at the
// title is put out 4 s after the start as the break key would (^C, 255),
// the terminal given back.
TEST(Door, TheCallersTimeRunningOutEndsTheRunAsTheBreakKey) {
    TestDirectory dir;
    WriteFile(dir.File("DOOR.SYS"), DoorSys(3, 4, "GR"));
    Door door(dir, {"-D", dir.File("DOOR.SYS")});
    std::string settings = door.Process.Settings();
    ASSERT_TRUE(door.Process.WaitForExit(15s));
    EXPECT_EQ(door.Process.Status, 255);
    double took = SecondsBetween(door.Process.Started, door.Process.Ended);
    EXPECT_GT(took, 3.9);
    EXPECT_LT(took, 5.0);
    EXPECT_NE(door.Process.Output.find("^C"), std::string::npos);
    EXPECT_EQ(door.Process.Settings(), settings);
    EXPECT_FALSE(dir.Has("korvid.app"));
}

// The real thing: a DOOR32.SYS with one minute left, the form half filled
// in when it runs out. It ends within a second of the minute, the old
// application left whole, no part of a new one anywhere.
TEST(Door, OneMinuteLeftEndsAMinuteAfterTheStartWithNoFileWrittenHalf) {
    TestDirectory dir;
    WriteFile(dir.File("DOOR32.SYS"), Door32Sys(0, 0, 1, 1, 1));
    WriteFile(dir.File("korvid.app"), "the old application\r\n");
    Door door(dir, {"-D", dir.File("DOOR32.SYS")});
    ASSERT_EQ(door.AwaitPicture("intro"), "");
    door.Process.Send(" ");
    ASSERT_EQ(door.AwaitPicture("form"), "");
    std::vector<std::string> answers = Answers("Kestrel");
    answers.resize(12);
    door.Process.Send(Keys(answers));
    ASSERT_TRUE(door.Process.WaitForExit(75s));
    EXPECT_EQ(door.Process.Status, 255);
    double took = SecondsBetween(door.Process.Started, door.Process.Ended);
    EXPECT_GT(took, 59.9);
    EXPECT_LT(took, 61.0);
    EXPECT_EQ(dir.Read("korvid.app"), "the old application\r\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path),
                            std::filesystem::directory_iterator()),
              2);
}

// A caller the form cannot be shown to is told so in a line it can read on
// the board's raw terminal (CR LF), nothing else drawn; a drop file that
// cannot be read is the board's sysop's to fix.
TEST(Door, CallersThatCannotBeServedAreToldInALine) {
    struct Case {
        const char* What;
        std::string File;
        std::string Text;
        std::string Term;
        int Status;
        std::string Said;
    };
    const Case cases[] = {
        {"ASCII emulation", "DOOR32.SYS", Door32Sys(0, 0, 60, 0, 1), "pc3", 1, "plain text"},
        {"no graphics", "DOOR.SYS", DoorSys(1, 600, "NG"), "pc3", 1, "plain text"},
        {"TERM=dumb", "DOOR32.SYS", Door32Sys(0, 0, 60, 1, 1), "dumb", 1, "TERM=dumb"},
        {"too short", "DOOR32.SYS", "2\r\n5\r\n", "pc3", 2, "fewer than 10 lines"},
        {"not a drop file", "CHAIN.TXT", "x\r\n", "pc3", 2, "is not a drop file"},
        {"missing", "DORINFO1.DEF", "", "pc3", 2, "cannot read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TestDirectory dir;
        if (!c.Text.empty()) {
            WriteFile(dir.File(c.File), c.Text);
        }
        Door door(dir, {"-D", dir.File(c.File)}, BoardEnvironment(c.Term));
        ASSERT_TRUE(door.Process.WaitForExit(10s));
        EXPECT_EQ(door.Process.Status, c.Status);
        const std::string& said = door.Process.Output;
        EXPECT_NE(said.find(c.Said), std::string::npos) << said;
        EXPECT_EQ(said.find('\x1b'), std::string::npos) << said;
        ASSERT_GE(said.size(), 2u);
        EXPECT_EQ(said.substr(said.size() - 2), "\r\n");
        EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line";
    }
}

// --- The socket door ------------------------------------------------------------------

// A listening socket on 127.0.0.1, a port of its own.
struct Listener {
    int Fd = -1;
    int Port = 0;
    Listener() {
        Fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(Fd, reinterpret_cast<sockaddr*>(&address), length);
        listen(Fd, 4);
        getsockname(Fd, reinterpret_cast<sockaddr*>(&address), &length);
        Port = ntohs(address.sin_port);
    }
    ~Listener() { close(Fd); }
    int Accept(std::chrono::milliseconds timeout) const {
        pollfd ready = {Fd, POLLIN, 0};
        if (poll(&ready, 1, int(timeout.count())) <= 0) {
            return -1;
        }
        return accept4(Fd, nullptr, nullptr, SOCK_CLOEXEC);
    }
};

// The caller: Debian's telnet client on a pseudo-terminal of 80 x 25,
// connected to the board; the board hands the connection to the door in a
// DOOR32.SYS (comm type 2, the socket's number) and lets go of it.
struct TelnetDoor {
    TestDirectory Dir;
    Listener Board;
    std::unique_ptr<PtyProcess> Caller;
    std::unique_ptr<PlainProcess> Program;
    BbsTerminal Terminal;

    bool Start() {
        if (access("/usr/bin/telnet", X_OK) != 0) {
            return false;
        }
        LaunchSetup caller;
        caller.Arguments = {"/usr/bin/telnet", "127.0.0.1", std::to_string(Board.Port)};
        caller.Environment = {"TERM=ansi", "PATH=/usr/bin:/bin", "HOME=/tmp"};
        caller.Raw = false;
        Caller = std::make_unique<PtyProcess>(caller);
        int connection = Board.Accept(10s);
        if (connection < 0) {
            return false;
        }
        WriteFile(Dir.File("DOOR32.SYS"), Door32Sys(2, connection, 60, 1, 1));
        LaunchSetup door;
        door.Arguments = {Binary, "-D", Dir.File("DOOR32.SYS")};
        door.Environment = {"LANG=C.UTF-8", "PATH=/usr/bin:/bin"};
        door.Directory = Dir.Path.string();
        Program = std::make_unique<PlainProcess>(door, connection);
        close(connection);
        return true;
    }

    std::string AwaitPicture(const std::string& name) {
        std::string differences;
        Caller->WaitFor(
            [&] {
                Terminal.Take(Caller->Output);
                differences = Differences(Seen(Terminal.Model), Picture(name));
                return differences.empty();
            },
            20s);
        return differences;
    }
};

TEST(TelnetDoor, AWholeFormTypedThroughTelnetShowsEachPictureAndWritesTheFile) {
    TelnetDoor run;
    if (!run.Start()) {
        GTEST_SKIP() << "no telnet client (inetutils-telnet) or no connection";
    }
    ASSERT_EQ(run.AwaitPicture("intro"), "") << run.Caller->Output.substr(0, 300);
    run.Caller->Send(" ");
    ASSERT_EQ(run.AwaitPicture("form"), "");
    // 255 typed goes as IAC IAC and comes in as the one byte (code 255).
    std::vector<std::string> answers = Answers("Kestrel");
    answers[1] = "k\xffs";
    run.Caller->Send(Keys(answers));
    ASSERT_EQ(run.AwaitPicture("closing"), "");
    run.Caller->WaitFor([&] { return run.Program->Poll(); }, 20s);
    ASSERT_TRUE(run.Program->Exited());
    EXPECT_EQ(run.Program->Status, 0);
    EXPECT_EQ(run.Dir.Read("korvid.app"), ExpectedApplicationFile(answers));
    // The connection closed at the end: the client says so and ends.
    ASSERT_TRUE(run.Caller->WaitForExit(10s)) << run.Caller->Output.substr(run.Terminal.Fed);
    EXPECT_NE(run.Caller->Output.find("Connection closed"), std::string::npos);
    std::string fromProgram = run.Caller->Output.substr(run.Caller->Output.find("\x1b"));
    ExpectOnlyCp437(fromProgram);
}

// The caller hangs up (the client killed, its end of the connection closed
// by the system): a hangup, status 255, no file.
TEST(TelnetDoor, ADroppedConnectionIsAHangup) {
    TelnetDoor run;
    if (!run.Start()) {
        GTEST_SKIP() << "no telnet client (inetutils-telnet) or no connection";
    }
    ASSERT_EQ(run.AwaitPicture("intro"), "");
    run.Caller->Send(" ");
    ASSERT_EQ(run.AwaitPicture("form"), "");
    run.Caller->Send("Kestrel\rkes\r");
    run.Caller->Pump(300ms);
    kill(run.Caller->Pid, SIGKILL);
    auto dropped = std::chrono::steady_clock::now();
    while (!run.Program->Poll() && std::chrono::steady_clock::now() - dropped < 5s) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(run.Program->Exited());
    EXPECT_EQ(run.Program->Status, 255);
    EXPECT_LT(SecondsBetween(dropped, run.Program->Ended), 1.0);
    EXPECT_FALSE(run.Dir.Has("korvid.app"));
}

} // namespace
