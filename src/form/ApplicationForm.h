// The 27 answers of the application, and the table of the form's fields.
#pragma once

#include "console/Types.h"

constexpr int FieldCount = 27;

enum FieldName {
    Handle,
    IrcNickname,
    EmailAddress,
    PastAffils,
    CurrentAffils,
    MegsPerDay,
    ShellSize,
    ArtAscii,
    ArtAnsi,
    ArtVga,
    ArtDemo,
    CourierBbs,
    CourierBbsInet,
    CourierInetInet,
    CodePpl,
    CodeVbasic,
    CodeC,
    CodeCpp,
    CodeTp,
    CodeAsm,
    Reference1,
    Reference2,
    Reference3,
    Reason1,
    Reason2,
    Reason3,
    Reason4,
};

// Where a field stands on the form: its first cell (just right of its "[")
// and the limit passed to the line editor.
struct FormField {
    FieldName Name;
    const char* Label; // as the form shows it; empty for the reason rows
    int Column;
    int Row;
    int MaxLen;
};

constexpr FormField FormFields[FieldCount] = {
    {Handle, "HaNDLe", 12, 3, 26},
    {IrcNickname, "iRc nIcK", 14, 4, 24},
    {EmailAddress, "eMAil Addr", 16, 5, 38},
    {PastAffils, "PaSt Affils", 17, 6, 37},
    {CurrentAffils, "CuRRenT Affls", 19, 7, 35},
    {MegsPerDay, "How much can you move per day", 35, 8, 5},
    {ShellSize, "How Big is your shell", 27, 9, 4},
    {ArtAscii, "ascII", 24, 11, 4},
    {ArtAnsi, "ansi", 36, 11, 4},
    {ArtVga, "Vga", 47, 11, 4},
    {ArtDemo, "DeMo", 58, 11, 4},
    {CourierBbs, "bbs", 21, 12, 4},
    {CourierBbsInet, "BBs-inet", 37, 12, 4},
    {CourierInetInet, "inet-inet", 54, 12, 4},
    {CodePpl, "PPL", 21, 13, 4},
    {CodeVbasic, "vBAsIC", 34, 13, 4},
    {CodeC, "c", 42, 13, 4},
    {CodeCpp, "c++", 52, 13, 4},
    {CodeTp, "Tp", 61, 13, 4},
    {CodeAsm, "asm", 71, 13, 4},
    {Reference1, "NaMe 1/affils", 38, 14, 36},
    {Reference2, "Name 2/affils", 38, 15, 36},
    {Reference3, "NaMe 3/affils", 38, 16, 36},
    {Reason1, "", 5, 18, 72},
    {Reason2, "", 5, 19, 72},
    {Reason3, "", 5, 20, 72},
    {Reason4, "", 5, 21, 72},
};

// Indexed by FieldName.
struct ApplicationForm {
    Text Answers[FieldCount];
};
