// The drop files as boards write them, and as they go wrong.
#include "console/terminal/DropFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string Lines(const std::vector<std::string>& lines, const std::string& end = "\r\n") {
    std::string text;
    for (const std::string& line : lines) {
        text += line + end;
    }
    return text;
}

// Mystic's and Synchronet's DOOR32.SYS: comm type, handle, baud, BBS, user
// record, real name, handle, security, minutes left, emulation, node.
std::string Door32(const std::string& comm, const std::string& minutes,
                   const std::string& emulation, const std::string& node = "3",
                   const std::string& end = "\r\n") {
    return Lines({comm, "5", "38400", "Test BBS 1.0", "42", "Jane Doe", "Jane", "100", minutes,
                  emulation, node},
                 end);
}

// A 52-line DOOR.SYS as GAP wrote it, with these fields.
std::string DoorSys(const std::string& node, const std::string& seconds, const std::string& minutes,
                    const std::string& graphics) {
    std::vector<std::string> lines = {
        "COM1:", "2400",     "8",   node,       "19200",           "Y",
        "Y",     "Y",        "Y",   "Jane Doe", "Lewisville, Tx.", "000",
        "000",   "PASSWORD", "110", "1456",     "03/14/88",        seconds,
        minutes, graphics};
    while (lines.size() < 52) {
        lines.push_back("Y");
    }
    return Lines(lines);
}

std::string DorInfo(const std::string& graphics, const std::string& minutes) {
    return Lines({"Test BBS", "Dick", "Sysop", "COM1", "2400 BAUD,N,8,1", "0", "Jane", "Doe",
                  "Middletown NY", graphics, "10", minutes, "-1"});
}

struct Case {
    const char* What;
    DropFileKind Kind;
    const char* Path;
    std::string Text;
    bool Readable;
    int CommType;
    long Handle;
    bool AsciiOnly;
    std::int64_t SecondsLeft;
    int Node;
};

const Case Cases[] = {
    {"DOOR32.SYS telnet", DropFileKind::Door32, "DOOR32.SYS", Door32("2", "30", "1"), true, 2, 5,
     false, 1800, 3},
    {"DOOR32.SYS with LF ends and spaces", DropFileKind::Door32, "DOOR32.SYS",
     Door32(" 0 ", "1", "1", "12 ", "\n"), true, 0, 5, false, 60, 12},
    {"DOOR32.SYS ASCII", DropFileKind::Door32, "DOOR32.SYS", Door32("1", "60", "0"), true, 1, 5,
     true, 3600, 3},
    {"DOOR32.SYS RIP", DropFileKind::Door32, "DOOR32.SYS", Door32("0", "60", "3"), true, 0, 5,
     false, 3600, 3},
    {"DOOR32.SYS no node line", DropFileKind::Door32, "DOOR32.SYS",
     Lines({"2", "5", "38400", "BBS", "1", "A", "B", "10", "20", "1"}), true, 2, 5, false, 1200,
     -1},
    {"DOOR32.SYS no time left", DropFileKind::Door32, "DOOR32.SYS", Door32("0", "-5", "1"), true, 0,
     5, false, 0, 3},
    {"DOOR32.SYS bad comm type", DropFileKind::Door32, "DOOR32.SYS", Door32("telnet", "30", "1"),
     false, 0, -1, false, -1, -1},
    {"DOOR32.SYS comm type 3", DropFileKind::Door32, "DOOR32.SYS", Door32("3", "30", "1"), false, 0,
     -1, false, -1, -1},
    {"DOOR32.SYS minutes not a number", DropFileKind::Door32, "DOOR32.SYS",
     Door32("2", "lots", "1"), false, 2, 5, false, -1, -1},
    {"DOOR32.SYS cut short", DropFileKind::Door32, "DOOR32.SYS", Lines({"2", "5", "38400"}), false,
     0, -1, false, -1, -1},
    {"DOOR32.SYS empty", DropFileKind::Door32, "DOOR32.SYS", "", false, 0, -1, false, -1, -1},
    {"DOOR.SYS seconds", DropFileKind::DoorSys, "DOOR.SYS", DoorSys("2", "7560", "126", "GR"), true,
     0, -1, false, 7560, 2},
    {"DOOR.SYS minutes only", DropFileKind::DoorSys, "DOOR.SYS", DoorSys("2", "", "126", "GR"),
     true, 0, -1, false, 7560, 2},
    {"DOOR.SYS no graphics", DropFileKind::DoorSys, "DOOR.SYS", DoorSys("9", "60", "1", "NG"), true,
     0, -1, true, 60, 9},
    {"DOOR.SYS 7-bit caller", DropFileKind::DoorSys, "DOOR.SYS", DoorSys("9", "60", "1", "7E"),
     true, 0, -1, true, 60, 9},
    {"DOOR.SYS cut short", DropFileKind::DoorSys, "DOOR.SYS", Lines({"COM1:", "2400", "8", "1"}),
     false, 0, -1, false, -1, -1},
    {"DORINFO3.DEF ANSI", DropFileKind::DorInfo, "/sbbs/node3/DORINFO3.DEF", DorInfo("1", "60"),
     true, 0, -1, false, 3600, 3},
    {"DORINFO1.DEF ASCII", DropFileKind::DorInfo, "dorinfo1.def", DorInfo("0", "15"), true, 0, -1,
     true, 900, 1},
    {"DORINFOA.DEF", DropFileKind::DorInfo, "DORINFOA.DEF", DorInfo("1", "15"), true, 0, -1, false,
     900, -1},
};

TEST(DropFileTest, FactsAsTheBoardWroteThem) {
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.What);
        DropFileFacts facts = ReadDropFile(c.Kind, c.Path, c.Text);
        EXPECT_EQ(facts.Problem.empty(), c.Readable) << facts.Problem;
        if (!c.Readable) {
            continue;
        }
        EXPECT_EQ(facts.CommType, c.CommType);
        EXPECT_EQ(facts.Handle, c.Handle);
        EXPECT_EQ(facts.AsciiOnly, c.AsciiOnly);
        EXPECT_EQ(facts.SecondsLeft, c.SecondsLeft);
        EXPECT_EQ(facts.Node, c.Node);
    }
}

TEST(DropFileTest, KindFromTheNameInAnyCaseAndDirectory) {
    struct NameCase {
        const char* Path;
        bool Known;
        DropFileKind Kind;
    };
    for (NameCase c :
         std::initializer_list<NameCase>{{"DOOR32.SYS", true, DropFileKind::Door32},
                                         {"/sbbs/node1/door32.sys", true, DropFileKind::Door32},
                                         {"node2/Door.Sys", true, DropFileKind::DoorSys},
                                         {"DORINFO1.DEF", true, DropFileKind::DorInfo},
                                         {"/x/dorinfo9.def", true, DropFileKind::DorInfo},
                                         {"DOOR32.SYS/", false, DropFileKind::Door32},
                                         {"CHAIN.TXT", false, DropFileKind::Door32},
                                         {"DOOR32.TXT", false, DropFileKind::Door32},
                                         {"DORINFO.DEF", false, DropFileKind::Door32},
                                         {"", false, DropFileKind::Door32}}) {
        SCOPED_TRACE(c.Path);
        DropFileKind kind = DropFileKind::Door32;
        EXPECT_EQ(DropFileKindOfName(c.Path, kind), c.Known);
        if (c.Known) {
            EXPECT_EQ(kind, c.Kind);
        }
    }
}

} // namespace
