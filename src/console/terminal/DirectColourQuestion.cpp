#include "console/terminal/DirectColourQuestion.h"

DirectColourQuestion StartDirectColourQuestion(ColourMode mode, const char* colourTerm) {
    bool undecided = colourTerm == nullptr || *colourTerm == '\0';
    bool betterable = mode == ColourMode::Ansi16 || mode == ColourMode::Xterm256;
    return {undecided && betterable ? DirectColourQuestion::Unasked
                                    : DirectColourQuestion::NotWanted};
}

void AppendDirectColourQuestion(OutputBuffer& out, DirectColourQuestion& question) {
    if (question.At != DirectColourQuestion::Unasked) {
        return;
    }
    AppendBytes(out, DirectColourQuestionBytes);
    question.At = DirectColourQuestion::Asked;
}

bool HearDirectColourAnswer(DirectColourQuestion& question, const DecodedKey& answer) {
    if (question.At != DirectColourQuestion::Asked || answer.What != DecodedKey::Answer ||
        answer.Answered != AnswerKind::ForegroundColour) {
        return false;
    }
    bool direct = answer.NumberCount == 4 && answer.Numbers[0] == 2 &&
                  answer.Numbers[1] == AskedRed && answer.Numbers[2] == AskedGreen &&
                  answer.Numbers[3] == AskedBlue;
    question.At = direct ? DirectColourQuestion::Direct : DirectColourQuestion::Other;
    return direct;
}
