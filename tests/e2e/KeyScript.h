// Key scripts: the keys of a whole run as terminals send them, from the
// title's key to the key that ends the last field, each key its bytes. The
// editing and function keys come in the forms recorded from real terminals
// (unit/console/terminal/terminal-keys.tsv).
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

using KeyScript = std::vector<std::string>;

// The bytes of the keys used here: "Left", "Right", "Home", "End",
// "Insert", "Delete", "BackSpace", "Up", "Down", "Prior", "Next" and "F1" to
// "F12", each with every form a recorded terminal sends for it (the keypad's
// and application mode's included).
const std::vector<std::string>& FormsOf(const std::string& keyName);
// One of them, the `which`th (modulo their number).
std::string FormOf(const std::string& keyName, std::size_t which = 0);

constexpr char EnterKey[] = "\r";
constexpr char EscKey[] = "\x1b";
constexpr char BreakKey[] = "\x1c"; // Ctrl+\ .

// A plausible run made up from `seed`: a key for the title, then for each
// field some characters (ASCII and a few of code page 437's letters, as
// UTF-8), the editing keys among them, sometimes more than the field takes,
// and Enter or now and then Esc.
KeyScript RandomScript(std::uint32_t seed);

// The keys by name where they have one ("Left", "Enter", "\"abc\""...).
std::string DescribeKeys(const KeyScript& keys);

// Where each field ends: the index of the Enter or Esc that ends field i.
std::vector<std::size_t> FieldEnds(const KeyScript& keys);
