#include "e2e/ProgramPane.h"

#include "e2e/ExpectedApplicationFile.h"

#include "picture/PictureFiles.h"
#include "picture/PictureGlyphs.h"

#include <cctype>
#include <csignal>

const std::string AfterProgramLine = "after-the-program";

namespace {

TmuxOptions PaneOptions(const TestDirectory& dir, const PaneSetup& setup) {
    TmuxOptions options;
    options.Columns = setup.Columns;
    options.Rows = setup.Rows;
    options.Term = "xterm-256color";
    options.Environment = {{"COLORTERM", "truecolor"}};
    options.Directory = dir.Path.string();
    return options;
}

// `bytes` as a printf format that prints them: each byte an octal escape.
std::string PrintfFormat(std::string_view bytes) {
    std::string format;
    for (char byte : bytes) {
        unsigned value = static_cast<unsigned char>(byte);
        format += '\\';
        format += char('0' + (value >> 6));
        format += char('0' + ((value >> 3) & 7));
        format += char('0' + (value & 7));
    }
    return format;
}

std::string PaneCommand(const PaneSetup& setup) {
    std::string after =
        setup.PrintsAfterProgram ? "printf '\\r\\n%s\\n' " + AfterProgramLine + "; " : "";
    std::string before = setup.LeftBefore.empty()
                             ? ""
                             : "printf " + ShellQuote(PrintfFormat(setup.LeftBefore)) + "; ";
    std::string launcher = setup.Launcher.empty() ? "" : setup.Launcher + " ";
    return "ulimit -c 0; " + before + "stty -g > before; sh -c 'echo $$ > pid; exec " + launcher +
           std::string(KORVID_BINARY) + " " + setup.Redirections +
           "'; status=$?; stty -g > after; " + after + "exit $status";
}

std::string GlyphOnScreen(Byte code) {
    std::string glyph;
    AppendUtf8(glyph, code == 0x00 || code == 0xFF ? U' ' : GlyphOfCode(code));
    return glyph;
}

} // namespace

ProgramPane::ProgramPane(const PaneSetup& setup)
    : Session(PaneCommand(setup), PaneOptions(Dir, setup)) {
    // Keys typed with send-keys go straight to the pane, but tmux is not to
    // hold back an Esc of its own either.
    Session.Tmux({"set-option", "-s", "escape-time", "0"});
}

pid_t ProgramPane::Pid() const {
    std::string pid = Dir.Read("pid");
    return pid.size() > 1 && pid.back() == '\n' ? pid_t(std::stoi(pid)) : 0;
}

void ProgramPane::Signal(int signal) const {
    if (Pid() > 0) {
        kill(Pid(), signal);
    }
}

std::string ProgramPane::CursorFlag() const {
    return Session.Query("#{cursor_flag}");
}

bool ProgramPane::ReachFirstFade() const {
    return Session.WaitFor(
        [&](const std::string& screen) {
            return Pid() > 0 && screen.empty() && CursorFlag() == "0";
        },
        10s);
}

bool ProgramPane::ReachTitle() const {
    static const ScreenImage intro = LoadProgramPicture("intro.pic");
    return AwaitPicture(Session, intro).empty();
}

bool ProgramPane::ReachHandleField() const {
    Session.SendBytes(" ");
    // The handle field's first cell is column 12 of row 3.
    if (!Session.WaitFor([&](const std::string& screen) {
            return screen.find("HaNDLe") != std::string::npos &&
                   Session.Query("#{cursor_flag},#{cursor_x},#{cursor_y}") == "1,11,2";
        })) {
        return false;
    }
    Session.SendBytes("abc");
    return Session.WaitFor(
        [&](const std::string&) { return Session.Query("#{cursor_x},#{cursor_y}") == "14,2"; });
}

std::string ProgramPane::LineAfterProgram() const {
    // The shell's line end took the cursor to the line below.
    int row = std::stoi(Session.Query("#{cursor_y}")) - 1;
    std::string line =
        Session.Tmux({"capture-pane", "-p", "-e", "-t", Session.Query("#{session_name}"), "-S",
                      std::to_string(row), "-E", std::to_string(row)});
    while (!line.empty() && line.back() == '\n') {
        line.pop_back();
    }
    return line;
}

std::string CaseNameOf(const char* description) {
    std::string name;
    bool wordStart = true;
    for (const char* c = description; *c != '\0'; ++c) {
        if (std::isalnum(static_cast<unsigned char>(*c))) {
            name += wordStart ? char(std::toupper(static_cast<unsigned char>(*c))) : *c;
            wordStart = false;
        } else {
            wordStart = true;
        }
    }
    return name;
}

ScreenImage LoadProgramPicture(const std::string& name) {
    return LoadPicture(std::string(KORVID_PICTURES_DIR) + "/" + name);
}

std::string PictureDifferences(const SeenScreen& seen, const ScreenImage& picture) {
    const Rgb black = VgaColours[0];
    std::string report;
    int count = 0;
    for (int row = 0; row < ScreenRows; ++row) {
        for (int column = 0; column < ScreenColumns; ++column) {
            const SeenCell& cell = seen[row][column];
            int at = (row * ScreenColumns + column) * 2;
            std::string glyph = GlyphOnScreen(picture.Bytes[at]);
            Rgb fore = VgaColours[picture.Bytes[at + 1] & 15];
            Rgb back = VgaColours[(picture.Bytes[at + 1] >> 4) & 7];
            bool same = cell.Glyph == glyph &&
                        (cell.Back == back || (cell.Back.IsDefault() && back == black)) &&
                        (glyph == " " || cell.Fore == fore);
            if (!same && ++count <= 3) {
                report += "column " + std::to_string(column + 1) + ", row " +
                          std::to_string(row + 1) + ": \"" + cell.Glyph + "\" " +
                          Describe(cell.Fore) + " on " + Describe(cell.Back) + ", not \"" + glyph +
                          "\" " + Describe(fore) + " on " + Describe(back) + "\n";
            }
        }
    }
    if (count > 3) {
        report += std::to_string(count - 3) + " more cells\n";
    }
    return report;
}

ScreenImage FormWithAnswers(const ScreenImage& form, const std::vector<std::string>& answers,
                            std::size_t count) {
    ScreenImage expected = form;
    auto put = [&](const FormPlace& place, std::size_t at, Byte code) {
        std::size_t cell = std::size_t((place.Row - 1) * ScreenColumns + place.Column - 1) + at;
        expected.Bytes[cell * 2] = code;
        expected.Bytes[cell * 2 + 1] = 0x02;
    };
    for (std::size_t field = 0; field < count; ++field) {
        const std::string& answer = answers[field];
        for (std::size_t i = 0; i < answer.size(); ++i) {
            put(FormPlaces[field], i, Byte(answer[i]));
        }
        put(FormPlaces[field], answer.size(), ' ');
        put(FormPlaces[field], answer.size() + 1, ' ');
    }
    if (count < std::size(FormPlaces)) {
        put(FormPlaces[count], 0, ' ');
    }
    return expected;
}

std::string AwaitPicture(const TmuxSession& session, const ScreenImage& picture,
                         std::chrono::milliseconds timeout) {
    std::string differences;
    session.WaitFor(
        [&](const std::string&) {
            differences = PictureDifferences(ParseCapture(session.ScreenWithColours()), picture);
            return differences.empty();
        },
        timeout);
    return differences;
}
