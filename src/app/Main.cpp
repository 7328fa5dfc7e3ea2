#include "app/ProgramFlow.h"
#include "console/Console.h"

int main() {
    StartConsole();
    RunApplication();
}
