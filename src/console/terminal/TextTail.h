// The rest of a text from a place on. std::string_view::substr throws past
// the end, and a single call of it that the compiler cannot prove safe
// makes the program load libstdc++, which takes its peak memory from
// about 1.3 to over 3 MiB; past the end this gives the empty text.
#pragma once

#include <algorithm>
#include <string_view>

inline std::string_view TailOf(std::string_view text, std::size_t from) {
    text.remove_prefix(std::min(from, text.size()));
    return text;
}
