#include "app/ProgramFlow.h"

#include "appfile/ApplicationFile.h"
#include "console/Console.h"
#include "fader/Fader.h"
#include "input/LineEditor.h"
#include "screens/Pictures.h"

ApplicationForm Form;

namespace {

void ChangePicture(const ScreenImage& image) {
    FadeOut();
    ShowScreen(image);
    FadeIn();
}

void WaitForAnyKey() {
    WaitForKey();
    if (NextKeyCode() == 0) {
        NextKeyCode();
    }
}

} // namespace

void RunApplication() {
    Form = ApplicationForm{};
    ChangePicture(IntroScreen);
    SetCursorShape(CursorHidden);
    WaitForAnyKey();

    ChangePicture(FormScreen);
    SetForeground(2);
    SetBackground(0);
    for (const FormField& field : FormFields) {
        Form.Answers[field.Name] = EditField(Text{}, field.Column, field.Row, field.MaxLen);
    }

    WriteApplicationFile(Form);

    ChangePicture(ClosingScreen);
    SetForeground(7);
    SetBackground(0);
    MoveCursor(1, 23);
    ExitProgram(0);
}
