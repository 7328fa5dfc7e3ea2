/*
 * Compares the stored picture FormScreen, cell by cell, with the form it should show and with the
 * field table the program edits by. Characters are checked against FormRows, then brackets and
 * labels against the positions in FormFields, so moving a field in the table without redrawing the
 * picture fails here. The colour tests tally foregrounds with ColourCounts and require the
 * permitted colours to add up to Total, which rules out any other colour. Columns and rows count
 * from 1, while string positions count from 0, hence the many + 1.
 */
#include "unit/screens/ImageCells.h"

#include "form/ApplicationForm.h"
#include "screens/Pictures.h"

#include <cctype>
#include <map>
#include <string>

namespace {

// Foreground numbers. On black the background bits are zero, so each is also the whole attribute
// of its cell.
constexpr int DarkGrey = 8;
constexpr int Green = 2;
constexpr int LightGreen = 10;
constexpr int White = 15;

// Entry 0 is row 1, and the first character of an entry is column 1. Rows may stop short of column
// 80, the rest being blank. A doubled backslash is a single cell.
const char* const FormRows[23] = {
    " /─-: (-korvid-'96-app-gen-------------------):─-──-──────-──-─────-─---------\\",
    " |                                                                            |",
    " ~ HaNDLe [                          ]                                        ~",
    "   iRc nIcK [                        ]",
    "   eMAil Addr [                                      ]",
    "   PaSt Affils [                                     ]",
    "   CuRRenT Affls [                                   ]",
    "   How much can you move per day [    ]mb",
    "   How Big is your shell [    ]mb",
    "   What can you offer us? [Yes/No]",
    "   ART       : ascII  [   ]  ansi [   ]  Vga [   ] DeMo [   ]",
    "   c0uring   : bbs [   ]  BBs-inet [   ]  inet-inet [   ]",
    "   c0ding    : PPL [   ] vBAsIC [   ] c [   ] c++ [   ] Tp [   ] asm [   ]",
    "   Who know's you?? : NaMe 1/affils [                                    ]",
    "                      Name 2/affils [                                    ]",
    "                      NaMe 3/affils [                                    ]",
    "   Why should we accept you??",
    "   [........................................................................]",
    "   [........................................................................]",
    "   [........................................................................]",
    " _ [........................................................................] _",
    " |                                                                            |",
    " \\-─-──-───-──────────-────-──-─────-───────────-──-──-─────-──---------------/",
};

// The column of a field's "]": the room between its brackets is its maximum
// length, but one cell less for the per-day megabytes and the yes/no fields.
int ClosingBracketColumn(const FormField& field) {
    // With Column 10 and MaxLen 5 the bracket is at 15, or at 14 where the room is short. The
    // range test relies on the yes/no fields standing together in the enumeration, so a name added
    // between ArtAscii and CodeAsm gets the short room too.
    bool shortRoom = field.Name == MegsPerDay || (field.Name >= ArtAscii && field.Name <= CodeAsm);
    return field.Column + field.MaxLen - (shortRoom ? 1 : 0);
}

// Both brackets count as inside, so the cells left over are the form's own wording.
bool InsideSomeField(int column, int row) {
    for (const FormField& field : FormFields) {
        if (row == field.Row && column >= field.Column - 1 &&
            column <= ClosingBracketColumn(field)) {
            return true;
        }
    }
    return false;
}

// Foreground colours of the non-blank cells from `first` to `last` of `row`.
std::map<int, int> ColourCounts(int row, int first, int last) {
    std::map<int, int> counts;
    for (int column = first; column <= last; ++column) {
        // A blank shows no foreground, so its colour would only distort the tally.
        if (CharOf(FormScreen, column, row) != ' ') {
            ++counts[ForegroundOf(FormScreen, column, row)];
        }
    }
    return counts;
}

int CountOf(const std::map<int, int>& counts, int colour) {
    // A lookup with find adds no entry for a missing colour, so counts.size() stays the number of
    // colours really present.
    auto it = counts.find(colour);
    return it == counts.end() ? 0 : it->second;
}

int Total(const std::map<int, int>& counts) {
    int total = 0;
    for (const auto& [colour, count] : counts) {
        total += count;
    }
    return total;
}

TEST(FormScreenTest, RowsOneToTwentyThreeReadAsTheFormAndTheLastTwoAreBlank) {
    for (int row = 1; row <= 23; ++row) {
        SCOPED_TRACE("row " + std::to_string(row));
        // Converted before the length is checked: a line character is one cell on the screen but
        // several bytes in UTF-8.
        std::string expected = Cp437(FormRows[row - 1]);
        ASSERT_LE(expected.size(), 80u);
        expected.resize(80, ' ');
        EXPECT_EQ(CellText(FormScreen, row), expected);
    }
    // Two corners are checked by column as well, without going through FormRows and its escapes.
    EXPECT_EQ(CharOf(FormScreen, 79, 1), '\\');
    EXPECT_EQ(CharOf(FormScreen, 2, 23), '\\');
    EXPECT_EQ(CellText(FormScreen, 24) + CellText(FormScreen, 25), std::string(160, ' '));
}

TEST(FormScreenTest, EveryCellIsOnBlack) {
    for (int row = 1; row <= ScreenRows; ++row) {
        for (int column = 1; column <= ScreenColumns; ++column) {
            // The high four bits of a text attribute hold the background and the blink bit; zero
            // means steady on black.
            ASSERT_EQ(AttributeOf(FormScreen, column, row) & 0xF0, 0)
                << "column " << column << ", row " << row;
        }
    }
}

TEST(FormScreenTest, EachFieldStandsBetweenDarkGreyBrackets) {
    for (const FormField& field : FormFields) {
        SCOPED_TRACE(std::string("field at column ") + std::to_string(field.Column) + ", row " +
                     std::to_string(field.Row));
        int close = ClosingBracketColumn(field);
        EXPECT_EQ(CharOf(FormScreen, field.Column - 1, field.Row), '[');
        EXPECT_EQ(CharOf(FormScreen, close, field.Row), ']');
        for (int column = field.Column - 1; column <= close; ++column) {
            // Compares the whole attribute, blanks included, because the room between the brackets
            // is mostly empty cells.
            EXPECT_EQ(AttributeOf(FormScreen, column, field.Row), DarkGrey) << "column " << column;
        }
    }
}

TEST(FormScreenTest, ReasonRowsHoldSeventyTwoDarkGreyDots) {
    for (int row = 18; row <= 21; ++row) {
        // Columns 5 to 76 are 72 cells. The numbers are written out here, so this holds whatever
        // FormFields says.
        for (int column = 5; column <= 76; ++column) {
            EXPECT_EQ(CharOf(FormScreen, column, row), '.') << column << "," << row;
            EXPECT_EQ(ForegroundOf(FormScreen, column, row), DarkGrey) << column << "," << row;
        }
    }
}

// Each label mixes light green, green and dark grey letter by letter, and is
// mostly light green.
TEST(FormScreenTest, LabelsMixThreeGreensMostlyLight) {
    for (const FormField& field : FormFields) {
        std::string label = field.Label;
        // A field without a label has nothing to look up.
        if (label.empty()) {
            continue;
        }
        SCOPED_TRACE(label);
        // Stops one cell before the "[", so the label is searched for only to the left of its
        // field.
        std::string before = CellText(FormScreen, field.Row, 1, field.Column - 2);
        // The last match is the one nearest the field. In row 13 a search from the left for "c"
        // would stop at the c of "c0ding".
        std::size_t at = before.rfind(label);
        ASSERT_NE(at, std::string::npos);
        int first = static_cast<int>(at) + 1;
        std::map<int, int> counts = ColourCounts(field.Row, first, first + label.size() - 1);
        // The sum falls short of the total as soon as one cell has a fourth colour.
        EXPECT_EQ(CountOf(counts, LightGreen) + CountOf(counts, Green) + CountOf(counts, DarkGrey),
                  Total(counts));
        int letters = 0;
        for (char c : label) {
            // The cast is needed because isalpha is undefined for negative char values.
            letters += std::isalpha(static_cast<unsigned char>(c)) ? 1 : 0;
        }
        // Shorter labels have too few letters to be held to a mix or a majority.
        if (letters >= 4) {
            EXPECT_GE(counts.size(), 2u) << "one colour only";
            // Strictly more than half: of 9 cells, 5 must be light green, since 2 * 4 is only 8.
            EXPECT_GT(2 * CountOf(counts, LightGreen), Total(counts));
        }
    }
}

// Everything else written between the frame's sides: the other labels, "mb",
// "[Yes/No]".
TEST(FormScreenTest, TextBesideTheFieldsUsesTheLabelColours) {
    std::map<int, int> counts;
    // These bounds leave out the title row, the frame's sides at columns 2 and 79, and the dotted
    // rows from 18 on.
    for (int row = 3; row <= 17; ++row) {
        for (int column = 3; column <= 78; ++column) {
            if (CharOf(FormScreen, column, row) != ' ' && !InsideSomeField(column, row)) {
                ++counts[ForegroundOf(FormScreen, column, row)];
            }
        }
    }
    EXPECT_EQ(CountOf(counts, LightGreen) + CountOf(counts, Green) + CountOf(counts, DarkGrey),
              Total(counts));
    // Light green must outnumber the other two together, not just each of them.
    EXPECT_GT(CountOf(counts, LightGreen), CountOf(counts, Green) + CountOf(counts, DarkGrey));
    EXPECT_GT(CountOf(counts, Green), 0);
    EXPECT_GT(CountOf(counts, DarkGrey), 0);
}

TEST(FormScreenTest, TitleIsGreenBetweenDarkGreyParentheses) {
    std::string row = CellText(FormScreen, 1);
    std::size_t open = row.find('(');
    std::size_t close = row.find(')');
    ASSERT_NE(open, std::string::npos);
    ASSERT_NE(close, std::string::npos);
    EXPECT_EQ(ForegroundOf(FormScreen, open + 1, 1), DarkGrey);
    EXPECT_EQ(ForegroundOf(FormScreen, close + 1, 1), DarkGrey);
    // The "(" at position 6 is column 7, so the title begins at open + 2. The ")" is column close
    // + 1, so it ends at close.
    for (std::size_t column = open + 2; column <= close; ++column) {
        EXPECT_EQ(ForegroundOf(FormScreen, column, 1), Green) << "column " << column;
    }
}

TEST(FormScreenTest, FrameUsesTheThreeGreensAndWhiteInFourCellsOfItsBottom) {
    std::string top = CellText(FormScreen, 1);
    // Already turned into columns here, so open - 1 and close + 1 are the cells just outside the
    // parentheses.
    int open = static_cast<int>(top.find('(')) + 1;
    int close = static_cast<int>(top.find(')')) + 1;
    std::map<int, int> topCounts = ColourCounts(1, 2, open - 1);
    // The title splits the top line in two; the right part is added to the left so that both are
    // judged as one frame line.
    for (const auto& [colour, count] : ColourCounts(1, close + 1, 79)) {
        topCounts[colour] += count;
    }
    std::map<int, int> bottomCounts = ColourCounts(23, 2, 79);
    for (const std::map<int, int>* counts : {&topCounts, &bottomCounts}) {
        // White is let through for both lines here; the exact counts after the loop settle where
        // it may appear.
        EXPECT_EQ(CountOf(*counts, LightGreen) + CountOf(*counts, Green) +
                      CountOf(*counts, DarkGrey) + CountOf(*counts, White),
                  Total(*counts));
        EXPECT_GT(CountOf(*counts, LightGreen), 0);
        EXPECT_GT(CountOf(*counts, Green), 0);
        EXPECT_GT(CountOf(*counts, DarkGrey), 0);
    }
    EXPECT_EQ(CountOf(topCounts, White), 0);
    EXPECT_EQ(CountOf(bottomCounts, White), 4);
}

TEST(FormScreenTest, SideCharactersOfTheFrameAreDarkGrey) {
    // In FormRows only these rows have side characters; rows 4 to 20 are open at the sides.
    for (int row : {2, 3, 21, 22}) {
        for (int column : {2, 79}) {
            // A blank cell carries a colour too, so the colour check alone would pass with the
            // character gone.
            EXPECT_NE(CharOf(FormScreen, column, row), ' ') << column << "," << row;
            EXPECT_EQ(ForegroundOf(FormScreen, column, row), DarkGrey) << column << "," << row;
        }
    }
}

} // namespace
