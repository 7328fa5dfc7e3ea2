#include "app/CommandLine.h"
#include "app/ProgramFlow.h"
#include "console/Console.h"

int main(int argc, char** argv) {
    ReadCommandLine(argc, argv);
    StartConsole();
    RunApplication();
}
