#include "console/terminal/CursorMotion.h"

namespace {

// A move along one axis: which control and its count. The lengths are
// worked out before anything is written, so that TerminalFrame can weigh a
// move against rewriting the cells it would jump over.
enum class Step {
    None,
    Return,        // CR: column 1
    ReturnForward, // CR, then CUF
    Forward,       // CUF n
    Back,          // CUB n
    Backspaces,    // n times BS
    Column,        // CHA n
    LineFeeds,     // n times LF: raw output leaves the column alone
    Down,          // CUD n
    Up,            // CUU n
    Row,           // VPA n
};

struct Motion {
    Step What = Step::None;
    int Count = 0;
    int Length = 0;
};

int Digits(int number) {
    return number < 10 ? 1 : number < 100 ? 2 : 3;
}

// CSI n final, with a count of 1 left out.
int ControlLength(int count) {
    return count == 1 ? 3 : 3 + Digits(count);
}

constexpr int Unreached = 1000;

// Keeps the candidate when it is strictly shorter: among equals the earlier
// (plainer) form stays.
void Consider(Motion& best, Step what, int count, int length) {
    if (length < best.Length) {
        best = {what, count, length};
    }
}

Motion Horizontal(const TerminalCursor& cursor, int column) {
    Motion best{Step::None, 0, Unreached};
    if (!cursor.WaitingToWrap) {
        if (column == cursor.Column) {
            return {Step::None, 0, 0};
        }
        if (column == 1) {
            Consider(best, Step::Return, 0, 1);
        }
        if (column > cursor.Column) {
            Consider(best, Step::Forward, column - cursor.Column,
                     ControlLength(column - cursor.Column));
        } else {
            Consider(best, Step::Back, cursor.Column - column,
                     ControlLength(cursor.Column - column));
            Consider(best, Step::Backspaces, cursor.Column - column, cursor.Column - column);
        }
    } else if (column == 1) {
        Consider(best, Step::Return, 0, 1);
    }
    if (column > 1) {
        Consider(best, Step::ReturnForward, column - 1, 1 + ControlLength(column - 1));
    }
    Consider(best, Step::Column, column, ControlLength(column));
    return best;
}

Motion Vertical(const TerminalCursor& cursor, int row) {
    int down = row - cursor.Row;
    if (down == 0) {
        return {Step::None, 0, 0};
    }
    Motion best{Step::None, 0, Unreached};
    if (down > 0) {
        // The target row is on the screen, so line feeds never scroll.
        Consider(best, Step::LineFeeds, down, down);
        Consider(best, Step::Down, down, ControlLength(down));
    } else {
        Consider(best, Step::Up, -down, ControlLength(-down));
    }
    Consider(best, Step::Row, row, ControlLength(row));
    return best;
}

int AbsoluteLength(int column, int row) {
    if (row == 1 && column == 1) {
        return 3;
    }
    return 3 + Digits(row) + (column != 1 ? 1 + Digits(column) : 0);
}

bool AlreadyThere(const TerminalCursor& cursor, int column, int row) {
    return cursor.Known && !cursor.WaitingToWrap && cursor.Column == column && cursor.Row == row;
}

void AppendControl(OutputBuffer& out, int count, char final) {
    AppendBytes(out, "\x1b[");
    if (count != 1) {
        AppendNumber(out, count);
    }
    AppendByte(out, final);
}

void AppendRepeated(OutputBuffer& out, char byte, int count) {
    for (int i = 0; i < count; ++i) {
        AppendByte(out, byte);
    }
}

void AppendStep(OutputBuffer& out, const Motion& motion) {
    switch (motion.What) {
    case Step::None:
        return;
    case Step::Return:
        AppendByte(out, '\r');
        return;
    case Step::ReturnForward:
        AppendByte(out, '\r');
        AppendControl(out, motion.Count, 'C');
        return;
    case Step::Forward:
        AppendControl(out, motion.Count, 'C');
        return;
    case Step::Back:
        AppendControl(out, motion.Count, 'D');
        return;
    case Step::Backspaces:
        AppendRepeated(out, '\b', motion.Count);
        return;
    case Step::Column:
        AppendControl(out, motion.Count, 'G');
        return;
    case Step::LineFeeds:
        AppendRepeated(out, '\n', motion.Count);
        return;
    case Step::Down:
        AppendControl(out, motion.Count, 'B');
        return;
    case Step::Up:
        AppendControl(out, motion.Count, 'A');
        return;
    case Step::Row:
        AppendControl(out, motion.Count, 'd');
        return;
    }
}

void AppendAbsolute(OutputBuffer& out, int column, int row) {
    AppendBytes(out, "\x1b[");
    if (row != 1 || column != 1) {
        AppendNumber(out, row);
    }
    if (column != 1) {
        AppendByte(out, ';');
        AppendNumber(out, column);
    }
    AppendByte(out, 'H');
}

} // namespace

int CursorMoveLength(const TerminalCursor& cursor, int column, int row) {
    if (AlreadyThere(cursor, column, row)) {
        return 0;
    }
    int absolute = AbsoluteLength(column, row);
    if (!cursor.Known) {
        return absolute;
    }
    int relative = Horizontal(cursor, column).Length + Vertical(cursor, row).Length;
    return relative < absolute ? relative : absolute;
}

void AppendCursorMove(OutputBuffer& out, TerminalCursor& cursor, int column, int row) {
    if (AlreadyThere(cursor, column, row)) {
        return;
    }
    bool relative = false;
    Motion across;
    Motion upDown;
    if (cursor.Known) {
        across = Horizontal(cursor, column);
        upDown = Vertical(cursor, row);
        relative = across.Length + upDown.Length < AbsoluteLength(column, row);
    }
    if (relative) {
        // Across first: from a cursor waiting to wrap that is the carriage
        // return or column that settles it.
        AppendStep(out, across);
        AppendStep(out, upDown);
    } else {
        AppendAbsolute(out, column, row);
    }
    cursor = {true, column, row, false};
}
