// The late-load tests' calls into their library, through its stubs: kept apart from the tests,
// as the objects the stubs are made for (the stubs follow what these call).
#pragma once

#include <string>

namespace orva::test {

int dltestAnswer();
// Formats eight integers and three doubles (some passed on the stack, as variadic doubles in
// vector registers counted in %al) through the library's printf-like function.
std::string dltestPrint(int i, double d);

} // namespace orva::test
