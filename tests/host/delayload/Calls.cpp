/*
 * Forwards plain C++ calls to the C functions of a library loaded late.
 */
#include "Calls.h"

extern "C" {
int quarn_dltest_answer(void);
int quarn_dltest_print(char* out, size_t size, const char* format, ...);
}

namespace orva::test {

int dltestAnswer() {
    return quarn_dltest_answer();
}

std::string dltestPrint(int i, double d) {
    char text[256];
    // On x86-64 the buffer, size and format take three of six integer registers, so i + 3 onward
    // travel on the stack.
    quarn_dltest_print(text, sizeof text, "%d %d %d %d %d %d %d %d %.2f %.2f %.2f", i, i + 1, i + 2, i + 3,
                       i + 4, i + 5, i + 6, i + 7, d, d + 1, d + 2);
    return text;
}

} // namespace orva::test
