// What the end-to-end tests know of the form, for the tests written in
// Python (the Linux console's in a VM, the real terminals') to use, so that
// the application file's layout is written down once for all the tests:
//
//   form-facts places          each field's column, row and limit, a line each
//   form-facts file ANSWER...  the application file for 27 answers
#include "e2e/ExpectedApplicationFile.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "places") == 0) {
        for (const FormPlace& place : FormPlaces) {
            std::printf("%d %d %d\n", place.Column, place.Row, place.MaxLen);
        }
        return 0;
    }
    if (argc == 2 + 27 && std::strcmp(argv[1], "file") == 0) {
        std::string file = ExpectedApplicationFile(std::vector<std::string>(argv + 2, argv + argc));
        std::fwrite(file.data(), 1, file.size(), stdout);
        return 0;
    }
    std::fputs("usage: form-facts places | file ANSWER x 27\n", stderr);
    return 2;
}
