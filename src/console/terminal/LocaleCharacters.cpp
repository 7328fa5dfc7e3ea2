// The locale's character set through setlocale and nl_langinfo, and what
// each of its bytes stands for through iconv (all three POSIX): the names
// nl_langinfo gives are those the same system's iconv_open takes. The
// program's own locale is put back to "C" at once.
#include "console/terminal/LocaleCharacters.h"
#include "console/terminal/TextTail.h"

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>
#include <string_view>

namespace {

constexpr std::size_t NameCapacity = 64;

bool SameName(std::string_view a, std::string_view b) {
    // Case and '-', '_' aside: "UTF-8", "utf8", "ISO_8859-1" and "iso88591".
    auto next = [](std::string_view& text) {
        while (!text.empty() && (text.front() == '-' || text.front() == '_')) {
            text.remove_prefix(1);
        }
        if (text.empty()) {
            return 0;
        }
        int c = std::toupper(static_cast<unsigned char>(text.front()));
        text.remove_prefix(1);
        return c;
    };
    for (;;) {
        int x = next(a);
        int y = next(b);
        if (x != y) {
            return false;
        }
        if (x == 0) {
            return true;
        }
    }
}

bool SaysNothingOrUtf8(std::string_view codeset) {
    return codeset.empty() || SameName(codeset, "UTF-8") || SameName(codeset, "ANSI_X3.4-1968") ||
           SameName(codeset, "ASCII") || SameName(codeset, "US-ASCII");
}

void CopyName(char (&name)[NameCapacity], std::string_view from) {
    std::size_t length = from.size() < NameCapacity - 1 ? from.size() : NameCapacity - 1;
    std::memcpy(name, from.data(), length);
    name[length] = '\0';
}

// Where the system has no such locale installed, the set its name gives
// ("en_US.ISO-8859-1@euro"), as setlocale would have read it.
void CodesetFromEnvironment(char (&name)[NameCapacity]) {
    name[0] = '\0';
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value == nullptr || *value == '\0') {
            continue;
        }
        std::string_view locale = value;
        std::size_t dot = locale.find('.');
        if (dot != std::string_view::npos) {
            std::string_view codeset = TailOf(locale, dot + 1);
            CopyName(name, codeset.substr(0, codeset.find('@')));
        }
        return;
    }
}

void ReadCodeset(char (&name)[NameCapacity]) {
    if (std::setlocale(LC_CTYPE, "") != nullptr) {
        CopyName(name, nl_langinfo(CODESET));
    } else {
        CodesetFromEnvironment(name);
    }
    std::setlocale(LC_CTYPE, "C");
}

// The character of one byte, or 0 where the set has none (a lead byte of
// a set of more than one byte a character, a byte it leaves undefined).
char32_t CharacterOfByte(iconv_t converter, Byte byte) {
    char in[1] = {char(byte)};
    char out[8] = {};
    char* inAt = in;
    char* outAt = out;
    std::size_t inLeft = 1;
    std::size_t outLeft = sizeof out;
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    if (iconv(converter, &inAt, &inLeft, &outAt, &outLeft) == std::size_t(-1) || inLeft != 0) {
        return 0;
    }
    std::string_view utf8(out, sizeof out - outLeft);
    std::size_t position = 0;
    char32_t character = 0;
    if (utf8.empty() || !DecodeUtf8(utf8, position, character) || position != utf8.size()) {
        return 0;
    }
    return character;
}

} // namespace

bool ReadLocaleEightBitTable(EightBitTable& table) {
    char codeset[NameCapacity];
    ReadCodeset(codeset);
    if (SaysNothingOrUtf8(codeset)) {
        return false;
    }
    iconv_t converter = iconv_open("UTF-8", codeset);
    if (converter == iconv_t(-1)) {
        return false;
    }
    for (int byte = 0; byte < 256; ++byte) {
        table.Characters[byte] =
            byte < 0x80 ? char32_t(byte) : CharacterOfByte(converter, Byte(byte));
    }
    iconv_close(converter);
    return true;
}
