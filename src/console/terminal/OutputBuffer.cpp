#include "console/terminal/OutputBuffer.h"

void ClearOutput(OutputBuffer& out) {
    out.Length = 0;
}

void AppendNumber(OutputBuffer& out, int number) {
    if (number < 0) {
        AppendByte(out, '-');
        number = -number;
    }
    char digits[12];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number > 0);
    while (count > 0) {
        AppendByte(out, digits[--count]);
    }
}
