#include "e2e/ExpectedApplicationFile.h"

const FormPlace FormPlaces[27] = {
    {"handle", 12, 3, 26},
    {"IRC nickname", 14, 4, 24},
    {"e-mail", 16, 5, 38},
    {"past affils", 17, 6, 37},
    {"current affils", 19, 7, 35},
    {"megs a day", 35, 8, 5},
    {"shell size", 27, 9, 4},
    {"ASCII", 24, 11, 4},
    {"ANSI", 36, 11, 4},
    {"VGA", 47, 11, 4},
    {"demos", 58, 11, 4},
    {"BBS", 21, 12, 4},
    {"BBS-inet", 37, 12, 4},
    {"inet-inet", 54, 12, 4},
    {"PPL", 21, 13, 4},
    {"vBASIC", 34, 13, 4},
    {"C", 42, 13, 4},
    {"C++", 52, 13, 4},
    {"Tp", 61, 13, 4},
    {"asm", 71, 13, 4},
    {"reference 1", 38, 14, 36},
    {"reference 2", 38, 15, 36},
    {"reference 3", 38, 16, 36},
    {"reason 1", 5, 18, 72},
    {"reason 2", 5, 19, 72},
    {"reason 3", 5, 20, 72},
    {"reason 4", 5, 21, 72},
};

std::string ExpectedApplicationFile(const std::vector<std::string>& a) {
    const std::string& h = a.at(0);
    if (h.empty()) {
        return "";
    }
    const std::vector<std::string> lines = {
        "Handle         : " + a[0],
        "IRC Nickname   : " + a[1],
        "Email Address  : " + a[2],
        "Past Affils    : " + a[3],
        "Current Affils : " + a[4],
        "Reference 1    : " + a[20],
        "Reference 2    : " + a[21],
        "Reference 3    : " + a[22],
        "Reason's why we should accept " + h + ":",
        "",
        a[23],
        a[24],
        a[25],
        a.at(26),
        "",
        "",
        h + " can move " + a[5] + " Megz per day for the group.",
        h + "'s Shell size is " + a[6] + " Mb's.",
        "Can " + h + " do aski??   " + a[7],
        "Can " + h + " do ansi??   " + a[8],
        "Can " + h + " do vga??    " + a[9],
        "Can " + h + " do Demo's?? " + a[10],
        "Can " + h + " Courier to BBS's??         " + a[11],
        "Can " + h + " Courier to Inet-bbs's??    " + a[12],
        "Can " + h + " Courier to Inet-Inet??     " + a[13],
        "Can " + h + " code in PC-Board PPL??     " + a[14],
        "Can " + h + " code in vBASIC??           " + a[15],
        "Can " + h + " code in C??                " + a[16],
        "Can " + h + " code in C++??              " + a[17],
        "Can " + h + " code in Turbo Pascal??     " + a[18],
        "Can " + h + " code in Assembly??         " + a[19],
    };
    std::string file;
    for (const std::string& line : lines) {
        file += line + "\r\n";
    }
    return file;
}
