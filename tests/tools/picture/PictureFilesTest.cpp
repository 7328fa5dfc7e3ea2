// The pictures' text form and .BIN files, and picture-tool, which moves a
// picture between them.
#include "picture/PictureFiles.h"
#include "picture/PictureBin.h"
#include "picture/PictureError.h"
#include "picture/PictureText.h"
#include "screens/Pictures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

bool SameImage(const ScreenImage& a, const ScreenImage& b) {
    return std::memcmp(a.Bytes, b.Bytes, ScreenBytes) == 0;
}

// Every character code and every attribute, 0x00, 0x20 and 0xFF among them.
ScreenImage AllCodes() {
    ScreenImage image;
    for (int cell = 0; cell < ScreenCells; ++cell) {
        image.Bytes[cell * 2] = static_cast<Byte>(cell);
        image.Bytes[cell * 2 + 1] = static_cast<Byte>(cell * 7 + cell / 256);
    }
    return image;
}

std::string Bytes(const ScreenImage& image) {
    return std::string(reinterpret_cast<const char*>(image.Bytes), ScreenBytes);
}

std::string SauceRecord(int commentLines) {
    std::string sauce = "SAUCE00";
    sauce.resize(128, ' ');
    sauce[104] = static_cast<char>(commentLines);
    return sauce;
}

TEST(PictureFilesTest, TextFormKeepsEveryCodeAndAttribute) {
    ScreenImage image = AllCodes();
    std::string text = WritePictureText(image, "every code\nand attribute");
    EXPECT_EQ(text.rfind("# every code\n# and attribute\ntext\n", 0), 0u);
    EXPECT_TRUE(SameImage(ReadPictureText(text), image));
}

TEST(PictureFilesTest, BinIsTheRawImageAndReadsBack) {
    ScreenImage image = AllCodes();
    std::string bin = WritePictureBin(image);
    EXPECT_EQ(bin, Bytes(image));
    EXPECT_TRUE(SameImage(ReadPictureBin(bin), image));
}

// ANSI editors append a SAUCE record, often with comment lines and an
// end-of-file mark before it.
TEST(PictureFilesTest, BinFromAnEditorLosesItsSauceRecord) {
    ScreenImage image = AllCodes();
    std::string comments = "COMNT" + std::string(2 * 64, 'c');
    for (const std::string& tail :
         {SauceRecord(0), "\x1A" + SauceRecord(0), "\x1A" + comments + SauceRecord(2)}) {
        EXPECT_TRUE(SameImage(ReadPictureBin(Bytes(image) + tail), image));
    }
}

TEST(PictureFilesTest, ShortBinIsFilledUpWithBlankRows) {
    ScreenImage image = AllCodes();
    ScreenImage read = ReadPictureBin(Bytes(image).substr(0, 24 * 160));
    EXPECT_EQ(std::memcmp(read.Bytes, image.Bytes, 24 * 160), 0);
    for (int i = 24 * 160; i < ScreenBytes; i += 2) {
        EXPECT_EQ(read.Bytes[i], ' ');
        EXPECT_EQ(read.Bytes[i + 1], 0x07);
    }
}

TEST(PictureFilesTest, BinThatIsNotWholeScreenRowsIsRefused) {
    std::string full = Bytes(AllCodes());
    for (const std::string& bytes :
         {std::string(), full.substr(0, 3999), full + full.substr(0, 160)}) {
        EXPECT_THROW(ReadPictureBin(bytes), PictureError) << bytes.size() << " bytes";
    }
}

std::string BlankSource() {
    ScreenImage blank;
    for (int i = 0; i < ScreenBytes; i += 2) {
        blank.Bytes[i] = ' ';
        blank.Bytes[i + 1] = 0x0F;
    }
    return WritePictureText(blank, "blank");
}

// The first row of the "text" grid, on line 3 of a blank source.
constexpr std::size_t FirstRowAt = std::char_traits<char>::length("# blank\ntext\n");
const std::string BlankRow = "|" + std::string(80, ' ') + "|";

struct BrokenSource {
    const char* Name;
    void (*Break)(std::string& source);
    const char* Message;
};

// Each case breaks a blank picture's source in one place.
const BrokenSource BrokenSources[] = {
    {"row too short", [](std::string& s) { s.erase(FirstRowAt + 1, 1); },
     "line 3: a grid row holds 80 cells, not 79"},
    {"row without its closing bar", [](std::string& s) { s[FirstRowAt + 81] = ' '; },
     "line 3: a grid row stands between two '|'"},
    {"glyph not in code page 437", [](std::string& s) { s.replace(FirstRowAt + 1, 1, "€"); },
     "line 3: a glyph that code page 437 does not have"},
    {"broken UTF-8", [](std::string& s) { s[FirstRowAt + 1] = '\xC4'; }, "line 3: not UTF-8"},
    {"colour that is no hex digit", [](std::string& s) { s[s.find("fore\n") + 6] = 'G'; },
     "line 29: a colour is one hex digit"},
    {"grid cut short", [](std::string& s) { s.resize(s.size() - BlankRow.size() - 1); },
     "the grid ends after 24 rows"},
    {"grid missing", [](std::string& s) { s.resize(s.find("back\n")); },
     "the \"back\" grid is missing"},
    {"grids out of order", [](std::string& s) { s.replace(s.find("fore\n"), 4, "back"); },
     "line 28: expected \"fore\""},
    {"text after the last grid", [](std::string& s) { s += "more\n"; },
     "nothing but comments may follow"},
};

TEST(PictureFilesTest, BrokenSourcesAreRefusedNamingTheLine) {
    ASSERT_EQ(BlankSource().substr(FirstRowAt, BlankRow.size()), BlankRow);
    for (const BrokenSource& broken : BrokenSources) {
        SCOPED_TRACE(broken.Name);
        std::string source = BlankSource();
        broken.Break(source);
        try {
            ReadPictureText(source);
            ADD_FAILURE() << "accepted";
        } catch (const PictureError& error) {
            EXPECT_NE(error.Message.find(broken.Message), std::string::npos) << error.Message;
        }
    }
}

// Comments and blank lines may stand between the grids, and rows may end in
// CR LF.
TEST(PictureFilesTest, CommentsBlankLinesAndCrLfAreAccepted) {
    ScreenImage image = AllCodes();
    std::string text = WritePictureText(image, "");
    text.insert(text.find("fore\n"), "\n# the colours\n\n");
    std::string crlf;
    for (char c : text) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    EXPECT_TRUE(SameImage(ReadPictureText(text), image));
    EXPECT_TRUE(SameImage(ReadPictureText(crlf), image));
}

// The program is built from the sources in the tree: the images in it are
// exactly what the sources say.
TEST(PictureFilesTest, BuiltPicturesAreTheirSources) {
    struct Source {
        const char* File;
        const ScreenImage* Image;
    };
    for (const Source& source : {Source{"intro.pic", &IntroScreen}, Source{"form.pic", &FormScreen},
                                 Source{"closing.pic", &ClosingScreen}}) {
        SCOPED_TRACE(source.File);
        std::string path = std::string(KORVID_PICTURES_DIR) + "/" + source.File;
        EXPECT_TRUE(SameImage(LoadPicture(path), *source.Image));
    }
}

class PictureToolTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Directory = std::filesystem::temp_directory_path() /
                    ("picture-tool-test-" + std::to_string(getpid()));
        std::filesystem::create_directories(Directory);
    }
    void TearDown() override { std::filesystem::remove_all(Directory); }

    static int Run(const std::string& arguments) {
        std::string command = std::string(PICTURE_TOOL) + " " + arguments + " 2>/dev/null";
        int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string InDirectory(const std::string& name) const { return (Directory / name).string(); }

    std::filesystem::path Directory;
};

// Out to a .BIN for the ANSI editors and back in to the text form.
TEST_F(PictureToolTest, ExportAndImportBinRoundTrip) {
    std::string source = std::string(KORVID_PICTURES_DIR) + "/form.pic";
    ASSERT_EQ(Run("export-bin " + source + " " + InDirectory("FORM.BIN")), 0);
    EXPECT_EQ(ReadWholeFile(InDirectory("FORM.BIN")), Bytes(FormScreen));

    ASSERT_EQ(Run("import-bin " + InDirectory("FORM.BIN") + " " + InDirectory("form.pic")), 0);
    EXPECT_TRUE(SameImage(LoadPicture(InDirectory("form.pic")), FormScreen));
    EXPECT_EQ(ReadWholeFile(InDirectory("form.pic")).rfind("# Brought in from FORM.BIN", 0), 0u);
}

// Bringing a reworked picture back keeps the comment at the top of the
// picture it replaces.
TEST_F(PictureToolTest, ImportOverAPictureKeepsItsComment) {
    WriteWholeFile(InDirectory("art.pic"), WritePictureText(FormScreen, "the form\nby hand"));
    WriteWholeFile(InDirectory("art.bin"), Bytes(ClosingScreen));
    ASSERT_EQ(Run("import-bin " + InDirectory("art.bin") + " " + InDirectory("art.pic")), 0);
    std::string text = ReadWholeFile(InDirectory("art.pic"));
    EXPECT_EQ(text.rfind("# the form\n# by hand\ntext\n", 0), 0u);
    EXPECT_TRUE(SameImage(ReadPictureText(text), ClosingScreen));
}

TEST_F(PictureToolTest, RefusesWhatIsNoPicture) {
    WriteWholeFile(InDirectory("bad.bin"), "too short");
    EXPECT_EQ(Run("import-bin " + InDirectory("bad.bin") + " " + InDirectory("bad.pic")), 1);
    EXPECT_FALSE(std::filesystem::exists(InDirectory("bad.pic")));
    EXPECT_EQ(Run("export-bin " + InDirectory("missing.pic") + " " + InDirectory("x.bin")), 1);
    EXPECT_EQ(Run("export-bin"), 2);
}

} // namespace
