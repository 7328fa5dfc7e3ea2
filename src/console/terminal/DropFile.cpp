// Drop files as the boards write them: plain text, one field a line.
#include "console/terminal/DropFile.h"
#include "console/terminal/TextTail.h"

#include <cctype>

namespace {

constexpr int LineCapacity = 64;

struct Lines {
    std::string_view Text[LineCapacity];
    int Count = 0;
};

std::string_view Trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    return text;
}

Lines SplitLines(std::string_view text) {
    Lines lines;
    while (!text.empty() && lines.Count < LineCapacity) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        lines.Text[lines.Count++] = Trim(line);
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Line `number` (from 1), or "" past the end.
std::string_view Line(const Lines& lines, int number) {
    return number <= lines.Count ? lines.Text[number - 1] : std::string_view();
}

// A whole decimal number, optionally negative; false for anything else.
bool ReadNumber(std::string_view text, long& number) {
    bool negative = !text.empty() && text.front() == '-';
    if (negative) {
        text.remove_prefix(1);
    }
    if (text.empty() || text.size() > 9) {
        return false;
    }
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    number = negative ? -value : value;
    return true;
}

bool ReadLineNumber(const Lines& lines, int line, long& number) {
    return ReadNumber(Line(lines, line), number);
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

std::string_view BaseName(std::string_view path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : TailOf(path, slash + 1);
}

void ReadMinutes(const Lines& lines, int line, DropFileFacts& facts) {
    long minutes = 0;
    if (ReadLineNumber(lines, line, minutes)) {
        facts.SecondsLeft = minutes < 0 ? 0 : std::int64_t(minutes) * 60;
    } else {
        facts.Problem = "the minutes left are not a number";
    }
}

DropFileFacts ReadDoor32(const Lines& lines) {
    DropFileFacts facts;
    long commType = 0;
    long emulation = 0;
    if (lines.Count < 10) {
        facts.Problem = "it has fewer than 10 lines";
        return facts;
    }
    if (!ReadLineNumber(lines, 1, commType) || commType < 0 || commType > 2) {
        facts.Problem = "line 1, the comm type, is not 0, 1 or 2";
        return facts;
    }
    facts.CommType = int(commType);
    if (!ReadLineNumber(lines, 2, facts.Handle)) {
        facts.Problem = "line 2, the comm handle, is not a number";
        return facts;
    }
    ReadMinutes(lines, 9, facts);
    if (!ReadLineNumber(lines, 10, emulation) || emulation < 0) {
        facts.Problem = "line 10, the emulation, is not a number";
        return facts;
    }
    facts.AsciiOnly = emulation == 0;
    long node = -1;
    if (ReadLineNumber(lines, 11, node) && node >= 0) {
        facts.Node = int(node);
    }
    return facts;
}

DropFileFacts ReadDoorSys(const Lines& lines) {
    DropFileFacts facts;
    if (lines.Count < 20) {
        facts.Problem = "it has fewer than 20 lines";
        return facts;
    }
    long node = -1;
    if (ReadLineNumber(lines, 4, node) && node >= 0) {
        facts.Node = int(node);
    }
    long seconds = 0;
    if (ReadLineNumber(lines, 18, seconds)) {
        facts.SecondsLeft = seconds < 0 ? 0 : seconds;
    } else {
        ReadMinutes(lines, 19, facts);
    }
    std::string_view graphics = Line(lines, 20);
    facts.AsciiOnly = EqualsIgnoringCase(graphics, "NG") || EqualsIgnoringCase(graphics, "7E");
    return facts;
}

// DORINFO1.DEF for node 1, DORINFO2.DEF for node 2, and so on.
int DorInfoNode(std::string_view path) {
    std::string_view name = BaseName(path);
    if (name.size() == 12 && name[7] >= '1' && name[7] <= '9') {
        return name[7] - '0';
    }
    return -1;
}

DropFileFacts ReadDorInfo(const Lines& lines, std::string_view path) {
    DropFileFacts facts;
    if (lines.Count < 12) {
        facts.Problem = "it has fewer than 12 lines";
        return facts;
    }
    long graphics = 0;
    if (!ReadLineNumber(lines, 10, graphics)) {
        facts.Problem = "line 10, the graphics, is not a number";
        return facts;
    }
    facts.AsciiOnly = graphics == 0;
    ReadMinutes(lines, 12, facts);
    facts.Node = DorInfoNode(path);
    return facts;
}

} // namespace

bool DropFileKindOfName(std::string_view path, DropFileKind& kind) {
    std::string_view name = BaseName(path);
    if (EqualsIgnoringCase(name, "DOOR32.SYS")) {
        kind = DropFileKind::Door32;
        return true;
    }
    if (EqualsIgnoringCase(name, "DOOR.SYS")) {
        kind = DropFileKind::DoorSys;
        return true;
    }
    if (name.size() == 12 && EqualsIgnoringCase(name.substr(0, 7), "DORINFO") &&
        EqualsIgnoringCase(TailOf(name, 8), ".DEF")) {
        kind = DropFileKind::DorInfo;
        return true;
    }
    return false;
}

DropFileFacts ReadDropFile(DropFileKind kind, std::string_view path, std::string_view text) {
    Lines lines = SplitLines(text);
    switch (kind) {
    case DropFileKind::Door32:
        return ReadDoor32(lines);
    case DropFileKind::DoorSys:
        return ReadDoorSys(lines);
    case DropFileKind::DorInfo:
        return ReadDorInfo(lines, path);
    }
    return {};
}
