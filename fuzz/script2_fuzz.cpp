// The script API fuzz target with the script context on the engine's script thread (thread
// mode 2) and a loopback server that answers every request with bytes from the input.
#define QUARN_SCRIPT_FUZZ_THREAD_MODE 2
#include "script_fuzz.cpp"
