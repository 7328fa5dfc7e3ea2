#include "console/terminal/CursorMotion.h"

#include <string_view>

namespace {

// One candidate sequence, a few bytes long.
struct Motion {
    int Length = 0;
    char Bytes[32];
};

void Add(Motion& motion, std::string_view bytes) {
    for (char byte : bytes) {
        if (motion.Length < int(sizeof motion.Bytes)) {
            motion.Bytes[motion.Length++] = byte;
        }
    }
}

void AddNumber(Motion& motion, int number) {
    char digits[12];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number > 0);
    while (count > 0) {
        Add(motion, std::string_view(&digits[--count], 1));
    }
}

// CSI n final, with the 1 left out.
void AddRelative(Motion& motion, int count, char final) {
    Add(motion, "\x1b[");
    if (count != 1) {
        AddNumber(motion, count);
    }
    Add(motion, std::string_view(&final, 1));
}

Motion Absolute(int column, int row) {
    Motion motion;
    Add(motion, "\x1b[");
    if (row != 1 || column != 1) {
        AddNumber(motion, row);
    }
    if (column != 1) {
        Add(motion, ";");
        AddNumber(motion, column);
    }
    Add(motion, "H");
    return motion;
}

void AddVertical(Motion& motion, int fromRow, int toRow) {
    int down = toRow - fromRow;
    if (down > 0 && down <= 3) {
        // Line feeds: raw output leaves the column alone, and the target
        // row is on the screen, so they never scroll.
        for (int i = 0; i < down; ++i) {
            Add(motion, "\n");
        }
    } else if (down > 0) {
        AddRelative(motion, down, 'B');
    } else if (down < 0) {
        AddRelative(motion, -down, 'A');
    }
}

void AddHorizontal(Motion& motion, int fromColumn, int toColumn) {
    if (toColumn == fromColumn) {
        return;
    }
    if (toColumn == 1) {
        Add(motion, "\r");
    } else if (toColumn > fromColumn) {
        AddRelative(motion, toColumn - fromColumn, 'C');
    } else {
        AddRelative(motion, fromColumn - toColumn, 'D');
    }
}

Motion Relative(const TerminalCursor& cursor, int column, int row) {
    Motion motion;
    AddHorizontal(motion, cursor.Column, column);
    AddVertical(motion, cursor.Row, row);
    return motion;
}

} // namespace

void AppendCursorMove(OutputBuffer& out, TerminalCursor& cursor, int column, int row) {
    if (cursor.Known && cursor.Column == column && cursor.Row == row) {
        return;
    }
    Motion best = Absolute(column, row);
    if (cursor.Known) {
        Motion relative = Relative(cursor, column, row);
        if (relative.Length < best.Length) {
            best = relative;
        }
    }
    AppendBytes(out, std::string_view(best.Bytes, best.Length));
    cursor = {true, column, row};
}
