// The program from title picture to closing picture.
#pragma once

#include "form/ApplicationForm.h"

// The answers of the run, kept for the whole run.
extern ApplicationForm Form;

// Title, form, file and closing picture; ends the process with status 0.
[[noreturn]] void RunApplication();
