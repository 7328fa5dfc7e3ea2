#include "appfile/ApplicationFile.h"

// Placeholder until the writer is written.
void WriteApplicationFile(const ApplicationForm&) {}
