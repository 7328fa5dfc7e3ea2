// A filled-in application and the file it must give, written out by hand,
// shared by the tests on the scripted machine and those on real files.
#pragma once

#include "form/ApplicationForm.h"

#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

inline ApplicationForm
FormOf(std::initializer_list<std::pair<FieldName, std::string_view>> answers) {
    ApplicationForm form;
    for (const auto& [field, chars] : answers) {
        form.Answers[field] = MakeText(chars);
    }
    return form;
}

// Every field filled in, the reasons near their 72 columns, with a Tab, a
// line feed typed as Ctrl+J and code page 437 letters inside the answers.
inline ApplicationForm SampleForm() {
    return FormOf({
        {Handle, "Zephyr"},
        {IrcNickname, "zeph^"},
        {EmailAddress, "zephyr@tundra.example.net"},
        {PastAffils, "Razor Crew, Echo Lane"},
        {CurrentAffils, "none"},
        {MegsPerDay, "250"},
        {ShellSize, "2000"},
        {ArtAscii, "yes"},
        {ArtAnsi, "no"},
        {ArtVga, "no"},
        {ArtDemo, "yes"},
        {CourierBbs, "yes"},
        {CourierBbsInet, "yes"},
        {CourierInetInet, "sure"},
        {CodePpl, "no"},
        {CodeVbasic, "no"},
        {CodeC, "yes"},
        {CodeCpp, "yes"},
        {CodeTp, "a bit"},
        {CodeAsm, "x86"},
        {Reference1, "Mox/Echo Lane"},
        {Reference2, "Quill/Razor Crew"},
        {Reference3, "Tamsin/none"},
        {Reason1, "I run a two-node board on a T1 and have\tthe time to move files each day."},
        {Reason2, "Caf\x82 owner by day, sysop by night: the \xE1oard never sleeps (\xAB nor me)."},
        {Reason3, "Three years of couriering\nfor groups that have since retired, all clean."},
        {Reason4, "I know the scene, I keep quiet, and I can code tools you are missing."},
    });
}

inline const std::string SampleText =
    "Handle         : Zephyr\r\n"
    "IRC Nickname   : zeph^\r\n"
    "Email Address  : zephyr@tundra.example.net\r\n"
    "Past Affils    : Razor Crew, Echo Lane\r\n"
    "Current Affils : none\r\n"
    "Reference 1    : Mox/Echo Lane\r\n"
    "Reference 2    : Quill/Razor Crew\r\n"
    "Reference 3    : Tamsin/none\r\n"
    "Reason's why we should accept Zephyr:\r\n"
    "\r\n"
    "I run a two-node board on a T1 and have\tthe time to move files each day.\r\n"
    "Caf\x82 owner by day, sysop by night: the \xE1oard never sleeps (\xAB nor me).\r\n"
    "Three years of couriering\nfor groups that have since retired, all clean.\r\n"
    "I know the scene, I keep quiet, and I can code tools you are missing.\r\n"
    "\r\n"
    "\r\n"
    "Zephyr can move 250 Megz per day for the group.\r\n"
    "Zephyr's Shell size is 2000 Mb's.\r\n"
    "Can Zephyr do aski??   yes\r\n"
    "Can Zephyr do ansi??   no\r\n"
    "Can Zephyr do vga??    no\r\n"
    "Can Zephyr do Demo's?? yes\r\n"
    "Can Zephyr Courier to BBS's??         yes\r\n"
    "Can Zephyr Courier to Inet-bbs's??    yes\r\n"
    "Can Zephyr Courier to Inet-Inet??     sure\r\n"
    "Can Zephyr code in PC-Board PPL??     no\r\n"
    "Can Zephyr code in vBASIC??           no\r\n"
    "Can Zephyr code in C??                yes\r\n"
    "Can Zephyr code in C++??              yes\r\n"
    "Can Zephyr code in Turbo Pascal??     a bit\r\n"
    "Can Zephyr code in Assembly??         x86\r\n";

// The line (1-31) that byte `index` of a file text belongs to; a line's CR LF
// counts as part of it. Answers never hold a CR, so CR LF ends a line.
inline int LineOfByte(const std::string& text, std::size_t index) {
    int line = 1;
    for (std::size_t at = text.find("\r\n"); at != std::string::npos && at + 1 < index;
         at = text.find("\r\n", at + 2)) {
        ++line;
    }
    return line;
}

// The report of a failed check at offset `offset` of the writer's segment.
inline std::string ReportAt(int error, int offset) {
    char report[64];
    std::snprintf(report, sizeof report, "Runtime error %03d at 0001:%04X.\r\n", error, offset);
    return report;
}

// The writer's code locations: the create, the check after line n, the close.
constexpr int CreateCheckAt = 0x0010;
constexpr int LineCheckAt(int line) {
    return 0x0010 + 0x10 * line;
}
constexpr int CloseCheckAt = 0x0210;
