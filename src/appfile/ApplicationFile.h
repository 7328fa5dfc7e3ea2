// Writes the answers as the application file the applicant sends in.
#pragma once

#include "form/ApplicationForm.h"

// "korvid.app" in the current directory, or the path named; nothing at all
// when the handle is empty. A failed file operation ends the program with
// its error number.
void WriteApplicationFile(const ApplicationForm& form);
// The file's path instead of korvid.app (kept, not copied).
void NameApplicationFile(const char* path);
