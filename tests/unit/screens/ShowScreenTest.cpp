/*
 * Checks that ShowScreen puts a picture on the text screen byte for byte, over a patterned one,
 * and keeps the cursor and current attribute. Each picture starts from a reset machine, whose
 * found screen is set before StartConsole.
 */
#include "unit/MachineFixture.h"

#include "screens/Pictures.h"

#include <cstring>

namespace {

class ShowScreenTest : public MachineTest {
  protected:
    // A screen with every cell different from its neighbours, as found at
    // start.
    static ScreenImage Patterned() {
        ScreenImage image;
        for (int i = 0; i < ScreenBytes; ++i) {
            // 37 is odd, so values repeat only after 256 bytes: 11, 48, 85 and so on.
            image.Bytes[i] = static_cast<Byte>(i * 37 + 11);
        }
        return image;
    }

    static bool ScreenShows(const ScreenImage& image) {
        return std::memcmp(TextScreen, image.Bytes, ScreenBytes) == 0;
    }
};

TEST_F(ShowScreenTest, CopiesThePictureAndLeavesCursorAndAttributeAlone) {
    const ScreenImage* pictures[] = {&IntroScreen, &FormScreen, &ClosingScreen};
    for (const ScreenImage* picture : pictures) {
        ResetScriptedMachine();
        SetFoundScreen(Patterned());
        StartConsole();
        MoveCursor(17, 9);
        SetForeground(13);
        SetBackground(1);
        Byte attribute = CurrentAttribute();

        ShowScreen(*picture);
        EXPECT_TRUE(ScreenShows(*picture));
        // Showing it again must change nothing.
        ShowScreen(*picture);
        EXPECT_TRUE(ScreenShows(*picture));

        EXPECT_EQ(CursorColumn(), 17);
        EXPECT_EQ(CursorRow(), 9);
        EXPECT_EQ(CurrentAttribute(), attribute);
    }
}

} // namespace
