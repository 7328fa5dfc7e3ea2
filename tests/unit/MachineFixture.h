// A fresh scripted machine for every test.
#pragma once

#include "console/Console.h"
#include "console/MachineState.h"
#include "console/scripted/ScriptedMachine.h"

#include <gtest/gtest.h>

#include <string>

class MachineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetScriptedMachine();
        StartConsole();
    }

    static Byte CharAt(int column, int row) {
        return TextScreen[((row - 1) * ScreenColumns + column - 1) * 2];
    }
    static Byte AttributeAt(int column, int row) {
        return TextScreen[((row - 1) * ScreenColumns + column - 1) * 2 + 1];
    }
    // The characters of `row` from `column`, `count` cells.
    static std::string RowText(int row, int column = 1, int count = ScreenColumns) {
        std::string text;
        for (int c = column; c < column + count; ++c) {
            text += static_cast<char>(CharAt(c, row));
        }
        return text;
    }
};

// Runs `body` and returns its exit status (-1: it returned).
template <typename Body> int RunAndGetStatus(Body body) {
    try {
        body();
    } catch (const ScriptedExit& exit) {
        return exit.Status;
    }
    return -1;
}
