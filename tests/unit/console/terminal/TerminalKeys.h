// The rows of terminal-keys.tsv and the PC key each one stands for.
#pragma once

#include "DecoderHarness.h"

#include <string>
#include <vector>

struct RecordedKey {
    std::string Terminal;
    std::string KeyName;
    std::string Hex;
};

std::vector<RecordedKey> LoadRecordedKeys();

// False when the key name is not one this table knows.
bool ExpectedKeys(const RecordedKey& row, std::vector<Key>& keys);
