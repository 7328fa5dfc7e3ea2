// StripNuls on any text: the result is the first 80 characters without
// their code-0 characters, in order.
#include "input/LineEditor.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Text text;
    for (std::size_t i = 0; i < size && i < TextCapacity; ++i) {
        AppendChar(text, data[i]);
    }
    Text result = StripNuls(text);
    int kept = 0;
    int considered = text.Length < 80 ? text.Length : 80;
    for (int i = 0; i < considered; ++i) {
        if (text.Chars[i] != 0) {
            if (kept >= result.Length || result.Chars[kept] != text.Chars[i]) {
                std::abort();
            }
            ++kept;
        }
    }
    if (kept != result.Length) {
        std::abort();
    }
    return 0;
}
