/*
 * Checks WriteApplicationFile against a scripted disk: the exact bytes, the sizes of the writes,
 * and the status and report when the create, a write or the close fails. A test first sets up the
 * old file, the faults or the break key, then calls Write, which turns a program exit into a
 * number, and then looks at the scripted file and the standard output. The text goes out through a
 * 128-byte buffer, so a full disk shows at the line that fills a buffer, or at the close for the
 * remainder. The offset in the report tells which check saw it.
 */
#include "appfile/ApplicationFile.h"

#include "unit/MachineFixture.h"
#include "unit/appfile/SampleApplication.h"

#include <string>
#include <vector>

namespace {

const std::string FileName = "korvid.app";

class ApplicationFileTest : public MachineTest {
  protected:
    // The exit status, or -1 when the writer returned.
    static int Write(const ApplicationForm& form) {
        return RunAndGetStatus([&] { WriteApplicationFile(form); });
    }
    static bool FileExists() { return ScriptedFiles().count(FileName) != 0; }
    // at() throws for a file that was never made, where operator[] would quietly add an empty one.
    static ScriptedFile& File() { return ScriptedFiles().at(FileName); }
    static void PutOldFile(const std::string& bytes) {
        ScriptedFile& old = ScriptedFiles()[FileName];
        old.Bytes = bytes;
    }
};

// Cuts at each CR LF and drops the pair; a lone line feed stays inside its line. For a, CR LF, b,
// CR LF the start moves from 0 to 3 to 6, which is the size, so nothing trails.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t at = text.find("\r\n"); at != std::string::npos;
         at = text.find("\r\n", start)) {
        lines.push_back(text.substr(start, at - start));
        start = at + 2;
    }
    EXPECT_EQ(start, text.size()) << "bytes after the last CR LF";
    return lines;
}

// --- What is written -------------------------------------------------------------

TEST_F(ApplicationFileTest, RealisticApplicationIsWrittenByteForByte) {
    EXPECT_EQ(Write(SampleForm()), -1);
    ASSERT_TRUE(FileExists());
    EXPECT_EQ(File().Bytes, SampleText);
    EXPECT_FALSE(File().Open);
    EXPECT_EQ(StdoutText(), "");
}

TEST_F(ApplicationFileTest, HandleOnlyLeavesTheLabelsAlone) {
    EXPECT_EQ(Write(FormOf({{Handle, "Joe"}})), -1);
    ASSERT_TRUE(FileExists());
    const std::string expected = "Handle         : Joe\r\n"
                                 "IRC Nickname   : \r\n"
                                 "Email Address  : \r\n"
                                 "Past Affils    : \r\n"
                                 "Current Affils : \r\n"
                                 "Reference 1    : \r\n"
                                 "Reference 2    : \r\n"
                                 "Reference 3    : \r\n"
                                 "Reason's why we should accept Joe:\r\n"
                                 "\r\n\r\n\r\n\r\n\r\n\r\n\r\n"
                                 "Joe can move  Megz per day for the group.\r\n"
                                 "Joe's Shell size is  Mb's.\r\n"
                                 "Can Joe do aski??   \r\n"
                                 "Can Joe do ansi??   \r\n"
                                 "Can Joe do vga??    \r\n"
                                 "Can Joe do Demo's?? \r\n"
                                 "Can Joe Courier to BBS's??         \r\n"
                                 "Can Joe Courier to Inet-bbs's??    \r\n"
                                 "Can Joe Courier to Inet-Inet??     \r\n"
                                 "Can Joe code in PC-Board PPL??     \r\n"
                                 "Can Joe code in vBASIC??           \r\n"
                                 "Can Joe code in C??                \r\n"
                                 "Can Joe code in C++??              \r\n"
                                 "Can Joe code in Turbo Pascal??     \r\n"
                                 "Can Joe code in Assembly??         \r\n";
    EXPECT_EQ(File().Bytes, expected);

    // The label lengths, line by line, with the three letters of Joe.
    const std::vector<std::size_t> lengths = {
        17 + 3,     17,         17,          17,         17,         17,         17,
        17,         30 + 3 + 1, 0,           0,          0,          0,          0,
        0,          0,          3 + 10 + 28, 3 + 17 + 6, 4 + 3 + 13, 4 + 3 + 13, 4 + 3 + 13,
        4 + 3 + 13, 4 + 3 + 28, 4 + 3 + 28,  4 + 3 + 28, 4 + 3 + 28, 4 + 3 + 28, 4 + 3 + 28,
        4 + 3 + 28, 4 + 3 + 28, 4 + 3 + 28};
    std::vector<std::string> lines = SplitLines(File().Bytes);
    ASSERT_EQ(lines.size(), lengths.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].size(), lengths[i]) << "line " << i + 1 << ": " << lines[i];
    }
}

TEST_F(ApplicationFileTest, AnswerBytesGoInAsTyped) {
    // Every byte a field can hold but CR, which ends the field.
    std::string all;
    for (int code = 0; code < 256; ++code) {
        if (code != 13) {
            all += static_cast<char>(code);
        }
    }
    // The 255 bytes are shared out as 128 and 127 over two reasons. They include code 0, so a
    // writer that stopped at a zero byte would lose the rest, and a lone line feed, which
    // SplitLines does not cut at.
    ApplicationForm form = FormOf({{Handle, "H"},
                                   {Reason1, std::string_view(all).substr(0, 128)},
                                   {Reason2, std::string_view(all).substr(128)}});
    EXPECT_EQ(Write(form), -1);
    std::vector<std::string> lines = SplitLines(File().Bytes);
    ASSERT_EQ(lines.size(), 31u);
    EXPECT_EQ(lines[10] + lines[11], all);
}

TEST_F(ApplicationFileTest, EmptyHandleWritesNothingAndTouchesNothing) {
    // The other answers stay filled in, so the empty handle alone decides.
    ApplicationForm form = SampleForm();
    form.Answers[Handle] = Text{};
    PutOldFile("an older application\r\n");
    FailCreateWith(5); // a create would end the program
    EXPECT_EQ(Write(form), -1);
    EXPECT_EQ(ScriptedFiles().size(), 1u);
    EXPECT_EQ(File().Bytes, "an older application\r\n");
    EXPECT_TRUE(File().WriteSizes.empty());
    EXPECT_EQ(StdoutText(), "");
}

TEST_F(ApplicationFileTest, SingleBlankHandleIsEnough) {
    EXPECT_EQ(Write(FormOf({{Handle, " "}})), -1);
    ASSERT_TRUE(FileExists());
    // The label takes 17 characters, the blank handle one and CR LF two, which makes 20.
    EXPECT_EQ(File().Bytes.substr(0, 20), "Handle         :  \r\n");
}

TEST_F(ApplicationFileTest, LongerExistingFileIsReplacedEntirely) {
    // SampleText has 1170 bytes, so a file that was overwritten but not cut off would keep a tail
    // of x.
    PutOldFile(std::string(5000, 'x'));
    EXPECT_EQ(Write(SampleForm()), -1);
    EXPECT_EQ(File().Bytes, SampleText);
}

TEST_F(ApplicationFileTest, WritesAreWholeBuffersExceptTheLastAtTheClose) {
    EXPECT_EQ(Write(SampleForm()), -1);
    const std::vector<int>& sizes = File().WriteSizes;
    // Rounds up: (1170 + 127) / 128 is 10, nine writes of 128 bytes and a last one of 18.
    ASSERT_EQ(sizes.size(), (SampleText.size() + 127) / 128);
    for (std::size_t i = 0; i + 1 < sizes.size(); ++i) {
        EXPECT_EQ(sizes[i], 128) << "write " << i;
    }
    EXPECT_EQ(sizes.back(), static_cast<int>(SampleText.size() % 128));
}

TEST_F(ApplicationFileTest, TextOfWholeBuffersEndsWithoutAnEmptyWrite) {
    // 646 bytes of labels and line ends, 17 handles of 6 and a nickname of 20.
    ApplicationForm form = FormOf({{Handle, "hhhhhh"}, {IrcNickname, "nnnnnnnnnnnnnnnnnnnn"}});
    EXPECT_EQ(Write(form), -1);
    // 646 + 102 + 20 is 768, so the sixth buffer is full with the last byte of the text and the
    // close has nothing left to hand over.
    ASSERT_EQ(File().Bytes.size(), 6u * 128);
    EXPECT_EQ(File().WriteSizes, std::vector<int>(6, 128));
}

// --- Failures ----------------------------------------------------------------------

struct CreateFailure {
    int Error;
    const char* Report;
};

class CreateFailureTest : public ApplicationFileTest,
                          public ::testing::WithParamInterface<CreateFailure> {};

TEST_P(CreateFailureTest, EndsTheProgramBeforeAnyLine) {
    // The old text shows that a refused create leaves the file as it was.
    PutOldFile("read-only\r\n");
    FailCreateWith(GetParam().Error);
    int presents = PresentCount();
    EXPECT_EQ(Write(SampleForm()), GetParam().Error);
    EXPECT_EQ(StdoutText(), GetParam().Report);
    EXPECT_GT(PresentCount(), presents) << "the screen was not brought up to date";
    EXPECT_EQ(File().Bytes, "read-only\r\n");
    EXPECT_TRUE(File().WriteSizes.empty());
}

INSTANTIATE_TEST_SUITE_P(Errors, CreateFailureTest,
                         ::testing::Values(CreateFailure{5, "Runtime error 005 at 0001:0010.\r\n"},
                                           CreateFailure{3, "Runtime error 003 at 0001:0010.\r\n"},
                                           CreateFailure{150,
                                                         "Runtime error 150 at 0001:0010.\r\n"}));

TEST_F(ApplicationFileTest, ReportTextIsFixed) {
    // One location written out in full, as the program prints it.
    LimitDiskRoom(0);
    EXPECT_EQ(Write(SampleForm()), 101);
    ASSERT_EQ(LineOfByte(SampleText, 127), 4);
    EXPECT_EQ(StdoutText(), "Runtime error 101 at 0001:0050.\r\n");
}

class DiskFullTest : public ApplicationFileTest, public ::testing::WithParamInterface<int> {};

// The disk takes `room` bytes. The write that does not fit is the one of the
// buffer that filled at byte 128*k >= room, so the check after the line that
// holds that byte is the first to see it.
TEST_P(DiskFullTest, CheckAfterTheLineThatFilledTheBufferReportsIt) {
    const int room = GetParam();
    const std::size_t failingEnd = (room / 128 + 1) * 128;
    ASSERT_LE(failingEnd, SampleText.size());
    const int line = LineOfByte(SampleText, failingEnd - 1);
    LimitDiskRoom(room);

    EXPECT_EQ(Write(SampleForm()), 101);
    EXPECT_EQ(StdoutText(), ReportAt(101, LineCheckAt(line))) << "line " << line;
    EXPECT_EQ(File().Bytes, SampleText.substr(0, room));
    // Not closed by the program, and nothing more handed over after the
    // failure.
    EXPECT_TRUE(File().Open);
    // WriteSizes holds what was asked for, not what the disk took: with a room of 300 it is 128
    // three times, although the third write stored 44 bytes.
    EXPECT_EQ(File().WriteSizes, std::vector<int>(room / 128 + 1, 128));
}

// Rooms 0, 1 and 127 fail in the first write, 128 and 1024 end exactly on a buffer, and 300 and
// 1000 end inside one.
INSTANTIATE_TEST_SUITE_P(Rooms, DiskFullTest, ::testing::Values(0, 1, 127, 128, 300, 1000, 1024));

TEST_F(ApplicationFileTest, RestOfTheFailedLineWritesNothing) {
    // Line 11 starts at byte 193 and is long enough to fill the buffer at
    // bytes 256 and 384; the first of these fails.
    ApplicationForm form = FormOf({{Handle, "Joe"}, {Reason1, std::string(255, 'r')}});
    LimitDiskRoom(128);
    EXPECT_EQ(Write(form), 101);
    EXPECT_EQ(StdoutText(), ReportAt(101, LineCheckAt(11)));
    EXPECT_EQ(File().WriteSizes, (std::vector<int>{128, 128}));
}

TEST_F(ApplicationFileTest, RefusedWriteReportsTheSystemsNumber) {
    FailWriteWith(162);
    EXPECT_EQ(Write(SampleForm()), 162);
    EXPECT_EQ(StdoutText(), ReportAt(162, LineCheckAt(LineOfByte(SampleText, 127))));
    EXPECT_EQ(File().WriteSizes, std::vector<int>{128});
    // The create went through, so the file is there, but the refused first buffer left nothing in
    // it.
    EXPECT_EQ(File().Bytes, "");
}

TEST_F(ApplicationFileTest, FailureWhileHandingOverAtTheCloseShowsAtTheClose) {
    // The whole buffers come to 1152 bytes, so every write made during the lines fits and the line
    // checks pass. The last 18 bytes go out at the close, which is the first to fail.
    const int whole = static_cast<int>(SampleText.size() / 128 * 128);
    LimitDiskRoom(whole);
    EXPECT_EQ(Write(SampleForm()), 101);
    EXPECT_EQ(StdoutText(), ReportAt(101, CloseCheckAt));
    EXPECT_EQ(File().Bytes, SampleText.substr(0, whole));
    EXPECT_FALSE(File().Open) << "the close closes even when the last write fails";
}

struct CloseCase {
    bool LastWriteFails; // the disk is full after the whole buffers
    // Each number differs from 101, the full disk's own, so the status tells which of the two
    // failures was reported.
    int CloseError;
    int Status;
};

class CloseFailureTest : public ApplicationFileTest,
                         public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseFailureTest, CloseReportsItsOwnNumberOverTheBuffers) {
    const int whole = static_cast<int>(SampleText.size() / 128 * 128);
    if (GetParam().LastWriteFails) {
        LimitDiskRoom(whole);
    }
    FailCloseWith(GetParam().CloseError);
    EXPECT_EQ(Write(SampleForm()), GetParam().Status);
    EXPECT_EQ(StdoutText(), ReportAt(GetParam().Status, CloseCheckAt));
    EXPECT_FALSE(File().Open);
}

INSTANTIATE_TEST_SUITE_P(Precedence, CloseFailureTest,
                         ::testing::Values(CloseCase{false, 6, 6},    // the close alone
                                           CloseCase{true, 152, 152}, // both: the close's own
                                           CloseCase{true, 5, 5}));

TEST_F(ApplicationFileTest, CloseFailureAloneKeepsTheWholeText) {
    FailCloseWith(160);
    EXPECT_EQ(Write(SampleForm()), 160);
    // By the time the close fails, the last write has gone through, so the status is an error
    // although the text is complete.
    EXPECT_EQ(File().Bytes, SampleText);
}

// --- The break key -----------------------------------------------------------------

TEST_F(ApplicationFileTest, PendingBreakAtAFailedCheckEndsWith255AndNoReport) {
    // Puts the cursor at a known place, since the break writes its ^C there.
    MoveCursor(5, 21);
    FailCreateWith(5);
    PressBreak();
    EXPECT_EQ(Write(SampleForm()), 255);
    EXPECT_EQ(StdoutText(), "");
    EXPECT_EQ(RowText(21, 5, 2), "^C");
}

TEST_F(ApplicationFileTest, PendingBreakAtALineFailureEndsWith255) {
    LimitDiskRoom(300);
    PressBreak();
    EXPECT_EQ(Write(SampleForm()), 255);
    EXPECT_EQ(StdoutText(), "");
    // The break was pending from the start, yet 300 bytes were written: the writer's output does
    // not act on it, and the failed check does, giving 255 instead of 101.
    EXPECT_EQ(File().Bytes, SampleText.substr(0, 300));
}

} // namespace
