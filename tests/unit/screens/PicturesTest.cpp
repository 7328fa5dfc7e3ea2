// The title and closing pictures: where their texts, logos and signatures
// stand, and in which characters and colours.
#include "unit/screens/ImageCells.h"

#include "screens/Pictures.h"

#include <map>
#include <set>
#include <string>

namespace {

// The values are the colour numbers of a text attribute. A foreground has four bits and can be any
// of them, but BackgroundOf keeps three bits, so a background is 0 to 7. The enum is unscoped so
// that its values compare with the int results and index the int maps below.
enum Colour {
    Black = 0,
    Blue = 1,
    Green = 2,
    Magenta = 5,
    LightGrey = 7,
    DarkGrey = 8,
    LightBlue = 9,
    LightGreen = 10,
    LightCyan = 11,
    LightMagenta = 13,
    Yellow = 14,
    White = 15,
};
constexpr Byte WhiteOnBlack = 0x0F;
constexpr Byte Bullet = 249;

// Bounds are inclusive and count from 1, as in CharOf, with both columns before both rows: {1, 28,
// 1, 1} is 28 cells of row 1.
struct Area {
    int FirstColumn, LastColumn, FirstRow, LastRow;
    bool Holds(int column, int row) const {
        return column >= FirstColumn && column <= LastColumn && row >= FirstRow && row <= LastRow;
    }
};

struct NamedPicture {
    const char* Name;
    const ScreenImage* Image;
};
const NamedPicture AllPictures[] = {
    {"intro", &IntroScreen}, {"form", &FormScreen}, {"closing", &ClosingScreen}};

TEST(PicturesTest, NoCellOfAnyPictureBlinks) {
    for (const NamedPicture& picture : AllPictures) {
        SCOPED_TRACE(picture.Name);
        for (int cell = 0; cell < ScreenCells; ++cell) {
            // The attribute is the odd byte of each cell and its top bit means blinking.
            // BackgroundOf masks that bit out, so the colour checks through it would not notice a
            // blinking cell.
            ASSERT_EQ(picture.Image->Bytes[cell * 2 + 1] & 0x80, 0) << "cell " << cell;
        }
    }
}

// Cells outside every area of a picture are blank, white on black.
void ExpectBlankOutside(const ScreenImage& image, std::initializer_list<Area> areas) {
    for (int row = 1; row <= ScreenRows; ++row) {
        for (int column = 1; column <= ScreenColumns; ++column) {
            bool inArea = false;
            for (const Area& area : areas) {
                inArea = inArea || area.Holds(column, row);
            }
            if (!inArea) {
                // ASSERT leaves only this helper, at the first wrong cell, so one misplaced block
                // does not report a failure for every cell; the helper must return void for that.
                ASSERT_EQ(CharOf(image, column, row), ' ') << column << "," << row;
                ASSERT_EQ(AttributeOf(image, column, row), WhiteOnBlack) << column << "," << row;
            }
        }
    }
}

// A text in two colours: each word starts in `first` and goes on in `rest`,
// for all but at most `exceptions` words.
void ExpectWordColours(const ScreenImage& image, int row, int column, const std::string& text,
                       int first, int rest, int exceptions) {
    int misfits = 0;
    int words = 0;
    bool wordStart = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // `text` only tells where words begin; the image's characters are not compared with it
        // here, so callers check or read them separately.
        int colour = ForegroundOf(image, column + i, row);
        if (text[i] == ' ') {
            wordStart = true;
            continue;
        }
        // A third colour fails here whatever `exceptions` says; the allowance only covers letters
        // that have the other one of the two colours.
        EXPECT_TRUE(colour == first || colour == rest) << "column " << column + i;
        if (wordStart) {
            ++words;
            // Misfits are counted per character: an eight-letter word wholly in `first` adds
            // seven, one for each letter after its start.
            misfits += colour == first ? 0 : 1;
        } else {
            misfits += colour == rest ? 0 : 1;
        }
        wordStart = false;
    }
    EXPECT_LE(misfits, exceptions) << words << " words";
}

// --- Title picture ------------------------------------------------------------

const Area CreditLine{1, 28, 1, 1};
const Area Logo{4, 78, 5, 19};
const Area ProgramName{25, 47, 21, 21};
// Lies inside Logo, so the blank check need not list it, but the logo test has to skip it because
// it holds letters.
const Area IntroSignature{30, 40, 17, 17};

TEST(IntroScreenTest, EverythingElseIsBlankWhiteOnBlack) {
    ExpectBlankOutside(IntroScreen, {CreditLine, Logo, ProgramName});
}

TEST(IntroScreenTest, CreditLineFillsColumnsOneToTwentyEight) {
    std::string credit = CellText(IntroScreen, 1, 1, 28);
    EXPECT_EQ(credit.substr(0, 16), "Appgen coded by ");
    EXPECT_EQ(credit.substr(24), " '96");
    // The 28 cells split into 16 for the opening words, 8 for the handle and 4 for the ending. The
    // handle's spelling is left open; it just may not contain a blank, which would also add a word
    // to the colour check.
    std::string handle = credit.substr(16, 8);
    EXPECT_EQ(handle.find(' '), std::string::npos) << handle;
    ExpectWordColours(IntroScreen, 1, 1, credit, Blue, LightBlue, 1);
}

TEST(IntroScreenTest, ProgramNameStandsInRowTwentyOne) {
    EXPECT_EQ(CellText(IntroScreen, 21, 25, 23), "korvid Couriers App Gen");
    ExpectWordColours(IntroScreen, 21, 25, "korvid Couriers App Gen", Blue, LightBlue, 1);
}

TEST(IntroScreenTest, ArtistSignsInDarkGreyInRowSeventeen) {
    std::string signature = CellText(IntroScreen, 17, 30, 11);
    EXPECT_NE(signature.front(), ' ');
    EXPECT_NE(signature.back(), ' ');
    for (int column = 30; column <= 40; ++column) {
        // Compares the whole attribute, so the background must be black too, and blanks inside the
        // signature are held to the same colour.
        EXPECT_EQ(AttributeOf(IntroScreen, column, 17), DarkGrey) << "column " << column;
    }
}

TEST(IntroScreenTest, LogoIsDrawnInBlockAndShadeCharacters) {
    // Code 254 is accepted in this logo but not in the closing one.
    const std::set<Byte> blockCodes = {176, 177, 178, 219, 220, 221, 222, 223, 254};
    std::map<int, int> foregrounds;
    int onGreen = 0, yellowOnGreen = 0, onLightGrey = 0;
    std::set<int> rows, columns;
    for (int row = Logo.FirstRow; row <= Logo.LastRow; ++row) {
        for (int column = Logo.FirstColumn; column <= Logo.LastColumn; ++column) {
            Byte code = CharOf(IntroScreen, column, row);
            if (IntroSignature.Holds(column, row) || code == ' ') {
                continue;
            }
            SCOPED_TRACE(std::to_string(column) + "," + std::to_string(row));
            ASSERT_TRUE(blockCodes.count(code)) << int(code);
            rows.insert(row);
            columns.insert(column);
            int background = BackgroundOf(IntroScreen, column, row);
            // Cells on green and light grey are tallied apart, so `foregrounds` describes just the
            // remaining cells, which are expected to be on black.
            if (background == Green) {
                EXPECT_TRUE(row >= 8 && row <= 15);
                ++onGreen;
                yellowOnGreen += ForegroundOf(IntroScreen, column, row) == Yellow ? 1 : 0;
            } else if (background == LightGrey) {
                ++onLightGrey;
            } else {
                EXPECT_EQ(background, Black);
                ++foregrounds[ForegroundOf(IntroScreen, column, row)];
            }
        }
    }
    EXPECT_GT(onGreen, 0);
    // More than half of the cells on green are yellow: of 100, at least 51. Multiplying avoids the
    // rounding of an integer division.
    EXPECT_GT(2 * yellowOnGreen, onGreen);
    EXPECT_EQ(onLightGrey, 4);
    int onBlack = 0;
    for (const auto& [colour, count] : foregrounds) {
        onBlack += count;
    }
    int mainColours =
        foregrounds[Green] + foregrounds[LightBlue] + foregrounds[Blue] + foregrounds[DarkGrey];
    // The four main colours must make up more than three quarters of the cells on black: with 400
    // such cells, at least 301. A colour that never occurred reads as 0 from the map.
    EXPECT_GT(4 * mainColours, 3 * onBlack);
    for (Colour colour : {Green, LightBlue, Blue, DarkGrey}) {
        EXPECT_GT(foregrounds[colour], 0) << colour;
    }
    // A logo across the picture, not a few scattered blocks.
    EXPECT_GE(columns.size(), 60u);
    EXPECT_GE(rows.size(), 10u);
    // Each counted cell went into exactly one of the three tallies, so the sum is the number of
    // drawn cells.
    EXPECT_GE(onBlack + onGreen + onLightGrey, 500);
}

// --- Closing picture ------------------------------------------------------------

const Area SmallLogo{1, 45, 1, 8};
const Area Message{49, 74, 3, 4};
const Area NameRow{3, 43, 9, 9};
// Both signatures stand in the last row of SmallLogo, at its left and right ends, so the logo test
// skips them.
const Area LeftSignature{1, 6, 8, 8};
const Area RightSignature{37, 45, 8, 8};

TEST(ClosingScreenTest, EverythingElseIsBlankWhiteOnBlack) {
    ExpectBlankOutside(ClosingScreen, {SmallLogo, Message, NameRow});
}

TEST(ClosingScreenTest, MessageFillsColumnsFortyNineToSeventyFour) {
    std::string first = CellText(ClosingScreen, 3, 49, 26);
    std::string second = CellText(ClosingScreen, 4, 49, 26);
    EXPECT_EQ(first.substr(0, 17), "Send your app to ");
    EXPECT_EQ(first.back(), ',');
    // After the 17 characters of the opening come 9 more, the last a comma, so this leaves one
    // unbroken name of 8 characters.
    EXPECT_EQ(first.substr(17).find(' '), std::string::npos) << first;
    // "<member> or <member> in <channel>!!"
    std::size_t orAt = second.find(" or ");
    std::size_t inAt = second.find(" in ");
    // These must stop the test: the positions are used as indexes below, and npos would make them
    // meaningless.
    ASSERT_NE(orAt, std::string::npos) << second;
    ASSERT_NE(inAt, std::string::npos) << second;
    EXPECT_GT(orAt, 0u);
    // " or " takes four characters, so a second name of at least one character must follow: with
    // orAt 6 it starts at 10 and inAt is 11 or more.
    EXPECT_GT(inAt, orAt + 4);
    EXPECT_EQ(second.substr(second.size() - 2), "!!");
    EXPECT_EQ(second[inAt + 4], '#') << second;
    // From inAt come four characters of " in ", the '#' and the two closing marks, seven in all; a
    // longer text means the channel has a name after its '#'.
    EXPECT_GT(second.size(), inAt + 7);
    ExpectWordColours(ClosingScreen, 3, 49, first, Green, LightGreen, 1);
    ExpectWordColours(ClosingScreen, 4, 49, second, Green, LightGreen, 2);
}

TEST(ClosingScreenTest, RowNineSpellsTheGroupBetweenBullets) {
    std::string letters;
    bool bulletBetweenWords = false;
    for (int column = NameRow.FirstColumn; column <= NameRow.LastColumn; ++column) {
        Byte code = CharOf(ClosingScreen, column, 9);
        int colour = ForegroundOf(ClosingScreen, column, 9);
        SCOPED_TRACE("column " + std::to_string(column));
        EXPECT_EQ(BackgroundOf(ClosingScreen, column, 9), Black);
        if (code == Bullet) {
            EXPECT_TRUE(colour == Green || colour == DarkGrey) << colour;
            // `letters` holds what was read so far, so this becomes true only for a bullet after
            // the sixth letter and before the seventh.
            bulletBetweenWords = bulletBetweenWords || letters == "korvid";
        } else if (code != ' ') {
            letters += static_cast<char>(code);
            EXPECT_EQ(colour, LightGreen);
            // The letters are spaced out: the cell after each one must be blank, so neither a
            // letter nor a bullet may follow directly.
            EXPECT_EQ(CharOf(ClosingScreen, column + 1, 9), ' ');
        }
    }
    EXPECT_EQ(letters, "korvidcOURIERS");
    EXPECT_TRUE(bulletBetweenWords);
    EXPECT_EQ(CharOf(ClosingScreen, NameRow.FirstColumn, 9), Bullet);
    EXPECT_EQ(CharOf(ClosingScreen, NameRow.LastColumn, 9), Bullet);
}

TEST(ClosingScreenTest, ArtistsSignAtBothEndsOfRowEight) {
    // Pointers rather than copies, because the next line tells the two areas apart by address.
    for (const Area* signature : {&LeftSignature, &RightSignature}) {
        int colour = signature == &LeftSignature ? Blue : LightBlue;
        EXPECT_NE(CharOf(ClosingScreen, signature->FirstColumn, 8), ' ');
        EXPECT_NE(CharOf(ClosingScreen, signature->LastColumn, 8), ' ');
        for (int column = signature->FirstColumn; column <= signature->LastColumn; ++column) {
            EXPECT_EQ(AttributeOf(ClosingScreen, column, 8), colour) << "column " << column;
        }
    }
}

TEST(ClosingScreenTest, LogoIsDrawnInBlockAndShadeCharacters) {
    const std::set<Byte> blockCodes = {176, 177, 178, 219, 220, 221, 222, 223};
    std::map<int, int> foregrounds, backgrounds;
    int cells = 0;
    for (int row = SmallLogo.FirstRow; row <= SmallLogo.LastRow; ++row) {
        for (int column = SmallLogo.FirstColumn; column <= SmallLogo.LastColumn; ++column) {
            Byte code = CharOf(ClosingScreen, column, row);
            if (LeftSignature.Holds(column, row) || RightSignature.Holds(column, row) ||
                code == ' ') {
                continue;
            }
            SCOPED_TRACE(std::to_string(column) + "," + std::to_string(row));
            ASSERT_TRUE(blockCodes.count(code)) << int(code);
            ++cells;
            ++foregrounds[ForegroundOf(ClosingScreen, column, row)];
            ++backgrounds[BackgroundOf(ClosingScreen, column, row)];
        }
    }
    for (const auto& [colour, count] : backgrounds) {
        EXPECT_TRUE(colour == Black || colour == LightGrey || colour == Blue || colour == Magenta)
            << colour;
    }
    // Runs after the loop over `backgrounds`, since indexing a map adds an entry for a colour that
    // is missing.
    for (Colour colour : {LightGrey, Blue, Magenta}) {
        EXPECT_GT(backgrounds[colour], 0) << colour;
    }
    int mainColours = foregrounds[Blue] + foregrounds[DarkGrey] + foregrounds[LightBlue] +
                      foregrounds[White] + foregrounds[LightGrey];
    // Unlike in the title logo, the share is taken of all drawn cells, whatever their background:
    // of 200, at least 151.
    EXPECT_GT(4 * mainColours, 3 * cells);
    for (Colour colour : {Magenta, LightMagenta, LightCyan}) {
        EXPECT_GT(foregrounds[colour], 0) << colour;
        // Accent colours must occur but stay below a tenth of the drawn cells: with 200 cells, 1
        // to 19 of each.
        EXPECT_LT(10 * foregrounds[colour], cells) << colour;
    }
    EXPECT_GE(cells, 150);
}

} // namespace
