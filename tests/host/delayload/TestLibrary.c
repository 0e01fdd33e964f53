/* The late-load tests' library, built twice with one soname: as the tests were built against
 * it, one version of each function, and as a newer copy on the machine would be, where
 * quarn_dltest_answer has a new default version beside the old one. */
#include <stdarg.h>
#include <stdio.h>

#ifdef QUARN_DLTEST_NEWER
__attribute__((symver("quarn_dltest_answer@QUARN_DLTEST_1"))) int quarn_dltest_answer_1(void) {
    return 1;
}
__attribute__((symver("quarn_dltest_answer@@QUARN_DLTEST_2"))) int quarn_dltest_answer_2(void) {
    return 2;
}
#else
int quarn_dltest_answer(void) {
    return 1;
}
#endif

/* Variadic, as printf: what a stub must pass on untouched. */
int quarn_dltest_print(char* out, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(out, size, format, args);
    va_end(args);
    return n;
}

/* Exported, and called by no test: it gets no stub. */
int quarn_dltest_unused(void) {
    return 0;
}
