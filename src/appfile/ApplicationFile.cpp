// The application file: 31 fixed lines of labels and answers, written through
// the buffered text-file services with an I/O check after the create, after
// every line and after the close.
//
// Each check has its own code location, which the run-time error report
// shows, so that a report says which operation failed:
//
//   the create                0001:0010
//   the check after line n    0001:0010 + 10h * n  (line 1 0020 ... line 31 0200)
//   the close                 0001:0210
#include "appfile/ApplicationFile.h"

#include "console/Console.h"

#include <string_view>

namespace {

const char* FileName = "korvid.app";

constexpr Word WriterSegment = 0x0001;
constexpr Word CreateCheck = 0x0010;
constexpr Word LineCheckStep = 0x0010;
constexpr Word CloseCheck = 0x0210;

constexpr Word LineCheck(int line) {
    return static_cast<Word>(CreateCheck + LineCheckStep * line);
}

// A piece of a line: a fixed label, or one of the answers. A piece left out
// of a line writes nothing.
struct LinePiece {
    std::string_view Label;
    bool IsAnswer;
    FieldName Answer;
};

constexpr LinePiece Say(std::string_view label) {
    return {label, false, Handle};
}
constexpr LinePiece Put(FieldName answer) {
    return {{}, true, answer};
}

struct FileLine {
    LinePiece Pieces[4];
};

constexpr int LineCount = 31;

constexpr FileLine FileLines[LineCount] = {
    {{Say("Handle         : "), Put(Handle)}},
    {{Say("IRC Nickname   : "), Put(IrcNickname)}},
    {{Say("Email Address  : "), Put(EmailAddress)}},
    {{Say("Past Affils    : "), Put(PastAffils)}},
    {{Say("Current Affils : "), Put(CurrentAffils)}},
    {{Say("Reference 1    : "), Put(Reference1)}},
    {{Say("Reference 2    : "), Put(Reference2)}},
    {{Say("Reference 3    : "), Put(Reference3)}},
    {{Say("Reason's why we should accept "), Put(Handle), Say(":")}},
    {},
    {{Put(Reason1)}},
    {{Put(Reason2)}},
    {{Put(Reason3)}},
    {{Put(Reason4)}},
    {},
    {},
    {{Put(Handle), Say(" can move "), Put(MegsPerDay), Say(" Megz per day for the group.")}},
    {{Put(Handle), Say("'s Shell size is "), Put(ShellSize), Say(" Mb's.")}},
    {{Say("Can "), Put(Handle), Say(" do aski??   "), Put(ArtAscii)}},
    {{Say("Can "), Put(Handle), Say(" do ansi??   "), Put(ArtAnsi)}},
    {{Say("Can "), Put(Handle), Say(" do vga??    "), Put(ArtVga)}},
    {{Say("Can "), Put(Handle), Say(" do Demo's?? "), Put(ArtDemo)}},
    {{Say("Can "), Put(Handle), Say(" Courier to BBS's??         "), Put(CourierBbs)}},
    {{Say("Can "), Put(Handle), Say(" Courier to Inet-bbs's??    "), Put(CourierBbsInet)}},
    {{Say("Can "), Put(Handle), Say(" Courier to Inet-Inet??     "), Put(CourierInetInet)}},
    {{Say("Can "), Put(Handle), Say(" code in PC-Board PPL??     "), Put(CodePpl)}},
    {{Say("Can "), Put(Handle), Say(" code in vBASIC??           "), Put(CodeVbasic)}},
    {{Say("Can "), Put(Handle), Say(" code in C??                "), Put(CodeC)}},
    {{Say("Can "), Put(Handle), Say(" code in C++??              "), Put(CodeCpp)}},
    {{Say("Can "), Put(Handle), Say(" code in Turbo Pascal??     "), Put(CodeTp)}},
    {{Say("Can "), Put(Handle), Say(" code in Assembly??         "), Put(CodeAsm)}},
};

TextFile ApplicationFile;

void WriteLine(const FileLine& line, const ApplicationForm& form) {
    for (const LinePiece& piece : line.Pieces) {
        if (piece.IsAnswer) {
            WriteText(ApplicationFile, form.Answers[piece.Answer]);
        } else {
            WriteChars(ApplicationFile, piece.Label);
        }
    }
    WriteLineEnd(ApplicationFile);
}

} // namespace

void NameApplicationFile(const char* path) {
    FileName = path;
}

void WriteApplicationFile(const ApplicationForm& form) {
    if (form.Answers[Handle].Length == 0) {
        return;
    }
    RewriteFile(ApplicationFile, FileName);
    CheckIo(WriterSegment, CreateCheck);
    for (int line = 1; line <= LineCount; ++line) {
        WriteLine(FileLines[line - 1], form);
        CheckIo(WriterSegment, LineCheck(line));
    }
    CloseFile(ApplicationFile);
    CheckIo(WriterSegment, CloseCheck);
}
