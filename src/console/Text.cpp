#include "console/Types.h"

Text MakeText(std::string_view chars) {
    Text text;
    for (char c : chars) {
        AppendChar(text, static_cast<Byte>(c));
    }
    return text;
}

void AppendChar(Text& text, Byte code) {
    if (text.Length < TextCapacity) {
        text.Chars[text.Length++] = code;
    }
}
