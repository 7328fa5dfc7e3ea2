// The application file the program is to write for a set of answers, put
// together here from the file's layout, line by line.
#pragma once

#include <string>
#include <vector>

// The form's fields in the order it asks for them: where the first cell of
// each stands, and the limit it passes to the line editor (typing stops one
// character short of it).
struct FormPlace {
    const char* Name;
    int Column;
    int Row;
    int MaxLen;
};
extern const FormPlace FormPlaces[27];

// `answers`: the 27 answers in the form's order, as code page 437 bytes.
// "" when the handle is empty, as no file is written then.
std::string ExpectedApplicationFile(const std::vector<std::string>& answers);
