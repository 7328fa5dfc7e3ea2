#include "console/terminal/TerminalCharacters.h"

#include "console/terminal/LocaleCharacters.h"
#include "console/terminal/OutputStream.h"
#include "console/terminal/ScreenOnTerminal.h"
#include "console/terminal/TerminalChoice.h"
#include "console/terminal/TerminalMachine.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// The terminal types a board sets for an ANSI-BBS terminal, whose glyphs
// are code page 437's: Synchronet's pc3, ENiGMA½'s and SyncTERM's own.
bool IsBbsTerminalType(const char* term) {
    if (term == nullptr) {
        return false;
    }
    for (std::string_view name : {"ansi", "ansi-bbs", "pc3", "scoansi", "syncterm"}) {
        if (name == term) {
            return true;
        }
    }
    return false;
}

// Every terminal of the VT100's line has the DEC special graphics set; the
// VT52 had a set of its own.
bool HasDecGraphics(const char* term) {
    return term == nullptr || std::strncmp(term, "vt52", 4) != 0;
}

// "CTerm" in its first numbers: CSI = 67;84;101;114;109;... c.
bool IsCtermAnswer(const DecodedKey& answer) {
    return answer.What == DecodedKey::Answer && answer.Answered == AnswerKind::CtermAttributes &&
           answer.NumberCount >= 4 && answer.Numbers[0] == 'C' && answer.Numbers[1] == 'T' &&
           answer.Numbers[2] == 'e' && answer.Numbers[3] == 'r';
}

} // namespace

void ChooseCharacterSet() {
    TerminalCharacterSet& set = TheTerminal.Characters;
    const char* term = std::getenv("TERM");
    EightBitTable table;
    switch (ChosenTerminal.Characters) {
    case CharactersWanted::Utf8:
        MakeUtf8Set(set);
        return;
    case CharactersWanted::Cp437:
        MakeCp437Set(set);
        return;
    case CharactersWanted::AsFound:
        break;
    }
    if (ChosenTerminal.Door || IsBbsTerminalType(term)) {
        MakeCp437Set(set);
    } else if (ReadLocaleEightBitTable(table)) {
        MakeEightBitSet(set, table, HasDecGraphics(term));
    } else {
        MakeUtf8Set(set);
    }
}

void AppendTerminalKindQuestion(OutputBuffer& out) {
    AppendBytes(out, "\x1b[c");
}

void HearTerminalKindAnswer(const DecodedKey& answer) {
    if (!IsCtermAnswer(answer) || TheTerminal.Cterm) {
        return;
    }
    TheTerminal.Cterm = true;
    // Only a terminal spoken to in UTF-8 by default is put right: one
    // chosen for its locale's 8-bit set is left so.
    if (ChosenTerminal.Characters != CharactersWanted::AsFound ||
        TheTerminal.Characters.Kind != CharacterSetKind::Utf8) {
        return;
    }
    MakeCp437Set(TheTerminal.Characters);
    SendAside(AutowrapOffBytes);
    PrepareEmergencyEndModes();
    RepaintEverything();
}
