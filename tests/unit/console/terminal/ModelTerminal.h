// A small model of a terminal for the TerminalFrame tests: it plays the bytes the
// frames send (cursor moves, SGR colours, glyphs, clears) onto a grid, and
// notes which cells were written, so a test can check both what the terminal
// ends up showing and how much was sent to get there. Its glyphs are UTF-8,
// or those of a set of one byte a character (ByteGlyphs), with the DEC
// special graphics set in G0 or G1 as designated (ESC ( 0, ESC ) 0) and
// invoked (SI, SO). It keeps the palette that OSC 4 sets, as xterm does.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

struct ModelPen {
    std::string Foreground = "default"; // "rgb:170,85,0", "256:130", "ansi:3"
    std::string Background = "default";
    bool Blink = false;
    bool operator==(const ModelPen&) const = default;
};

struct ModelCell {
    std::string Glyph = " ";
    ModelPen Pen;
    bool Written = false;
};

struct ModelTerminal {
    int Columns = 80;
    int Rows = 25;
    std::vector<ModelCell> Cells = std::vector<ModelCell>(std::size_t(80 * 25));
    int Column = 1;
    int Row = 1;
    bool PendingWrap = false;
    bool CursorShown = true;
    bool Scrolled = false;
    std::vector<ModelCell> BeforeFirstScroll;
    ModelPen Pen;
    int SgrCount = 0;
    int GlyphCount = 0;
    int Bells = 0;
    // Empty: UTF-8. Else what each byte from 0x80 shows (UTF-8; "" for
    // none, which counts in UnknownBytes).
    std::vector<std::string> ByteGlyphs;
    int UnknownBytes = 0;
    bool DecInG0 = false;
    bool DecInG1 = false;
    bool ShiftedOut = false;
    // DECAWM (CSI ? 7 h/l). WrapAtOnce: as CTerm and ANSI.SYS, the cursor
    // goes to the next row as soon as the last column is written, and the
    // last cell scrolls the screen; else the VT's wrap that waits.
    bool AutoWrap = true;
    bool WrapAtOnce = false;
    // What OSC 4 set each of the 16 entries to ("rgb:170,85,0", as a pen's
    // colour); "" while unset.
    std::vector<std::string> Palette = std::vector<std::string>(16);

    // A pen's colour as it shows: an entry of the palette as it was set.
    std::string ShownColour(const std::string& colour) const {
        if (colour.rfind("ansi:", 0) != 0) {
            return colour;
        }
        const std::string& entry = Palette[std::size_t(std::atoi(colour.c_str() + 5))];
        return entry.empty() ? colour : entry;
    }

    ModelCell& At(int column, int row) {
        return Cells[std::size_t((row - 1) * Columns + column - 1)];
    }

    // Forgets which cells were written and what was counted.
    void StartCounting() {
        for (ModelCell& cell : Cells) {
            cell.Written = false;
        }
        SgrCount = GlyphCount = Bells = 0;
    }

    int WrittenCells() const {
        int count = 0;
        for (const ModelCell& cell : Cells) {
            count += cell.Written ? 1 : 0;
        }
        return count;
    }

    // For bytes that come in pieces, as read from a terminal: a sequence
    // (or UTF-8 glyph) cut at the end of a piece waits for the next.
    void FeedPiece(std::string_view bytes) {
        Pending += bytes;
        std::size_t whole = WholeUpTo(Pending);
        Feed(std::string_view(Pending).substr(0, whole));
        Pending.erase(0, whole);
    }

    void Feed(std::string_view bytes) {
        std::size_t i = 0;
        while (i < bytes.size()) {
            unsigned char byte = static_cast<unsigned char>(bytes[i]);
            if (byte == 0x1b) {
                i = Escape(bytes, i + 1);
            } else if (byte == '\r') {
                Column = 1;
                PendingWrap = false;
                ++i;
            } else if (byte == '\n') {
                LineFeed();
                ++i;
            } else if (byte == '\a') {
                ++Bells;
                ++i;
            } else if (byte == '\b') {
                Column = Clamp(Column - 1, 1, Columns);
                PendingWrap = false;
                ++i;
            } else if (byte == 0x0E || byte == 0x0F) {
                ShiftedOut = byte == 0x0E;
                ++i;
            } else if (byte < 0x20) {
                ++i;
            } else if (byte < 0x7F && (ShiftedOut ? DecInG1 : DecInG0)) {
                PutGlyph(DecGlyph(char(byte)));
                ++i;
            } else if (!ByteGlyphs.empty() && byte >= 0x80) {
                const std::string& glyph = ByteGlyphs[byte];
                UnknownBytes += glyph.empty() ? 1 : 0;
                PutGlyph(glyph.empty() ? "?" : glyph);
                ++i;
            } else {
                std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
                PutGlyph(std::string(bytes.substr(i, length)));
                i += length;
            }
        }
    }

  private:
    std::string Pending;

    // Where the complete part of `bytes` ends.
    std::size_t WholeUpTo(const std::string& bytes) const {
        std::size_t escape = bytes.rfind('\x1b');
        if (escape != std::string::npos && !SequenceComplete(bytes, escape)) {
            return escape;
        }
        if (ByteGlyphs.empty()) {
            for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
                unsigned char lead = static_cast<unsigned char>(bytes[bytes.size() - back]);
                std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
                if (length > back) {
                    return bytes.size() - back;
                }
                if (lead < 0x80 || lead >= 0xC0) {
                    break;
                }
            }
        }
        return bytes.size();
    }

    static bool SequenceComplete(const std::string& bytes, std::size_t escape) {
        std::size_t i = escape + 1;
        if (i >= bytes.size()) {
            return false;
        }
        char kind = bytes[i];
        if (kind == 'P') {
            return bytes.find("\x1b\\", i) != std::string::npos;
        }
        if (kind == ']') {
            if (i + 1 >= bytes.size() || bytes[i + 1] == 'R') {
                return i + 1 < bytes.size();
            }
            if (bytes[i + 1] == 'P') {
                return i + 8 < bytes.size();
            }
            return bytes.find('\a', i) != std::string::npos ||
                   bytes.find("\x1b\\", i) != std::string::npos;
        }
        if (kind == '(' || kind == ')') {
            return i + 1 < bytes.size();
        }
        if (kind != '[') {
            return true;
        }
        for (++i; i < bytes.size(); ++i) {
            if (bytes[i] >= 0x40 && bytes[i] <= 0x7E) {
                return true;
            }
        }
        return false;
    }

    // At the bottom the screen scrolls; what it showed before the first
    // scroll is kept.
    void LineFeed() {
        PendingWrap = false;
        if (Row < Rows) {
            ++Row;
            return;
        }
        if (!Scrolled) {
            BeforeFirstScroll = Cells;
        }
        Scrolled = true;
        Cells.erase(Cells.begin(), Cells.begin() + Columns);
        Cells.resize(std::size_t(Columns * Rows));
    }

    void PutGlyph(const std::string& glyph) {
        if (PendingWrap) {
            Column = 1;
            LineFeed();
        }
        ModelCell& cell = At(Column, Row);
        cell.Glyph = glyph;
        cell.Pen = Pen;
        cell.Written = true;
        ++GlyphCount;
        if (Column < Columns) {
            ++Column;
        } else if (AutoWrap && WrapAtOnce) {
            Column = 1;
            LineFeed();
        } else if (AutoWrap) {
            PendingWrap = true;
        }
    }

    // The DEC special graphics set's glyphs for 0x5F-0x7E.
    static std::string DecGlyph(char byte) {
        static const char* const Glyphs[] = {" ", "◆", "▒", "␉", "␌", "␍", "␊", "°", "±", "␤", "␋",
                                             "┘", "┐", "┌", "└", "┼", "⎺", "⎻", "─", "⎼", "⎽", "├",
                                             "┤", "┴", "┬", "│", "≤", "≥", "π", "≠", "£", "·"};
        return byte >= 0x5F ? Glyphs[byte - 0x5F] : std::string(1, byte);
    }

    static int Clamp(int value, int low, int high) {
        return value < low ? low : value > high ? high : value;
    }

    std::size_t Escape(std::string_view bytes, std::size_t i) {
        if (i >= bytes.size()) {
            return i;
        }
        char kind = bytes[i];
        if (kind == ']' && i + 1 < bytes.size() && (bytes[i + 1] == 'P' || bytes[i + 1] == 'R')) {
            // Linux console palette: P and seven digits, or R
            return i + (bytes[i + 1] == 'P' ? 9 : 2);
        }
        if (kind == ']') { // OSC: to its BEL or ST
            std::size_t bell = bytes.find('\a', i);
            std::size_t st = bytes.find("\x1b\\", i);
            std::size_t end = std::min(bell, st);
            if (end == std::string_view::npos) {
                return bytes.size();
            }
            OperatingSystemCommand(bytes.substr(i + 1, end - i - 1));
            return end + (end == bell ? 1 : 2);
        }
        if (kind == 'P') { // DCS: to its ST
            std::size_t end = bytes.find("\x1b\\", i);
            return end == std::string_view::npos ? bytes.size() : end + 2;
        }
        if ((kind == '(' || kind == ')') && i + 1 < bytes.size()) {
            (kind == '(' ? DecInG0 : DecInG1) = bytes[i + 1] == '0';
            return i + 2;
        }
        if (kind != '[') {
            return i + 1; // ESC = and ESC >
        }
        std::string parameters;
        std::string intermediates;
        ++i;
        while (i < bytes.size() &&
               ((bytes[i] >= '0' && bytes[i] <= '9') || bytes[i] == ';' || bytes[i] == '?')) {
            parameters += bytes[i++];
        }
        while (i < bytes.size() && bytes[i] >= 0x20 && bytes[i] < 0x30) {
            intermediates += bytes[i++];
        }
        if (i < bytes.size()) {
            Control(bytes[i], parameters, intermediates);
        }
        return i + 1;
    }

    // OSC 4 ; n ; colour [; n ; colour ...], each colour rgb:rr/gg/bb or #rrggbb
    // (two digits a component, as the program sends them).
    void OperatingSystemCommand(std::string_view body) {
        if (body.substr(0, 2) != "4;") {
            return;
        }
        body.remove_prefix(2);
        while (!body.empty()) {
            std::size_t semicolon = body.find(';');
            if (semicolon == std::string_view::npos) {
                return;
            }
            int entry = std::atoi(std::string(body.substr(0, semicolon)).c_str());
            body.remove_prefix(semicolon + 1);
            std::size_t end = std::min(body.find(';'), body.size());
            std::string colour(body.substr(0, end));
            body.remove_prefix(std::min(body.size(), end + 1));
            std::string digits;
            for (char c : colour.substr(colour.rfind("rgb:", 0) == 0 ? 4 : 1)) {
                digits += c == '/' ? "" : std::string(1, c);
            }
            if (entry >= 0 && entry < 16 && digits.size() == 6) {
                auto component = [&](int k) {
                    return std::to_string(
                        std::stoi(digits.substr(std::size_t(2 * k), 2), nullptr, 16));
                };
                Palette[std::size_t(entry)] =
                    "rgb:" + component(0) + "," + component(1) + "," + component(2);
            }
        }
    }

    static std::vector<int> Numbers(const std::string& parameters) {
        std::vector<int> numbers;
        std::string current;
        for (char c : parameters + ";") {
            if (c == ';') {
                numbers.push_back(current.empty() ? 0 : std::atoi(current.c_str()));
                current.clear();
            } else if (c != '?') {
                current += c;
            }
        }
        return numbers;
    }

    void Control(char final, const std::string& parameters, const std::string& intermediates) {
        std::vector<int> n = Numbers(parameters);
        int first = n.empty() || n[0] == 0 ? 1 : n[0];
        if (!intermediates.empty()) {
            return; // cursor style
        }
        switch (final) {
        case 'H':
            Row = Clamp(first, 1, Rows);
            Column = Clamp(n.size() > 1 && n[1] != 0 ? n[1] : 1, 1, Columns);
            PendingWrap = false;
            return;
        case 'A':
            Row = Clamp(Row - first, 1, Rows);
            break;
        case 'B':
            Row = Clamp(Row + first, 1, Rows);
            break;
        case 'C':
            Column = Clamp(Column + first, 1, Columns);
            break;
        case 'D':
            Column = Clamp(Column - first, 1, Columns);
            break;
        case 'G':
            Column = Clamp(first, 1, Columns);
            break;
        case 'd':
            Row = Clamp(first, 1, Rows);
            break;
        case 'J':
            for (ModelCell& cell : Cells) {
                cell.Glyph = " ";
                cell.Pen = ModelPen{};
            }
            return;
        case 'm':
            ++SgrCount;
            Sgr(n);
            return;
        case 'h':
        case 'l':
            if (parameters == "?25") {
                CursorShown = final == 'h';
            } else if (parameters == "?7") {
                AutoWrap = final == 'h';
            }
            return;
        default:
            return;
        }
        PendingWrap = false;
    }

    void Sgr(const std::vector<int>& n) {
        for (std::size_t k = 0; k < n.size(); ++k) {
            int p = n[k];
            if (p == 0) {
                Pen = ModelPen{};
            } else if (p == 5) {
                Pen.Blink = true;
            } else if (p == 25) {
                Pen.Blink = false;
            } else if ((p == 38 || p == 48) && k + 1 < n.size()) {
                std::string& target = p == 38 ? Pen.Foreground : Pen.Background;
                if (n[k + 1] == 2 && k + 4 < n.size()) {
                    target = "rgb:" + std::to_string(n[k + 2]) + "," + std::to_string(n[k + 3]) +
                             "," + std::to_string(n[k + 4]);
                    k += 4;
                } else if (n[k + 1] == 5 && k + 2 < n.size()) {
                    target = "256:" + std::to_string(n[k + 2]);
                    k += 2;
                }
            } else if (p >= 30 && p <= 37) {
                Pen.Foreground = "ansi:" + std::to_string(p - 30);
            } else if (p >= 90 && p <= 97) {
                Pen.Foreground = "ansi:" + std::to_string(p - 90 + 8);
            } else if (p >= 40 && p <= 47) {
                Pen.Background = "ansi:" + std::to_string(p - 40);
            } else if (p >= 100 && p <= 107) {
                Pen.Background = "ansi:" + std::to_string(p - 100 + 8);
            }
        }
    }
};
