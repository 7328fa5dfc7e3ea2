/*
 * Turns measured values into text and prints the rows as one aligned table on standard output.
 * PrintTable measures every cell first, then prints, so each column is as wide as its widest cell,
 * headings included.
 */
#include "Table.h"

#include <algorithm>
#include <cstdio>

// Takes a copy, so sorting leaves the caller's order alone. An even count averages the middle two:
// 4, 1, 3, 2 gives 2.5.
double Median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::string Format(const char* format, double value) {
    // Longer results are cut to 127 characters.
    char text[128];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string Verdict(bool met) {
    return met ? "yes" : "NO";
}

namespace {

// Width in characters on the terminal: UTF-8 continuation bytes take none.
std::size_t Width(const std::string& text) {
    std::size_t width = 0;
    for (unsigned char byte : text) {
        width += (byte & 0xC0) != 0x80 ? 1 : 0;
    }
    return width;
}

void PrintCell(const std::string& text, std::size_t width) {
    // Pads by hand because printf's own field width counts bytes: "µs" is three bytes but two
    // columns, and in a column of 6 gets four spaces.
    std::printf("| %s%*s ", text.c_str(), int(width - Width(text)), "");
}

} // namespace

void PrintTable(const std::vector<TableRow>& rows) {
    std::vector<TableRow> all = {{"figure", "median", "goal", "met?"}};
    all.insert(all.end(), rows.begin(), rows.end());
    std::size_t widths[4] = {0, 0, 0, 0};
    for (const TableRow& row : all) {
        widths[0] = std::max(widths[0], Width(row.Figure));
        widths[1] = std::max(widths[1], Width(row.Median));
        widths[2] = std::max(widths[2], Width(row.Goal));
        widths[3] = std::max(widths[3], Width(row.Met));
    }
    for (std::size_t i = 0; i < all.size(); ++i) {
        const TableRow& row = all[i];
        PrintCell(row.Figure, widths[0]);
        PrintCell(row.Median, widths[1]);
        PrintCell(row.Goal, widths[2]);
        PrintCell(row.Met, widths[3]);
        std::printf("|\n");
        if (i == 0) {
            for (std::size_t width : widths) {
                // Two more dashes than the width, for the spaces around each cell.
                std::printf("|%s", std::string(width + 2, '-').c_str());
            }
            std::printf("|\n");
        }
    }
    std::fflush(stdout);
}
