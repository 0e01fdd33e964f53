// The bridge entry points: plain functions through which engine code on any thread asks the
// main thread for platform work. "Posted" entry points copy their values, queue the work on
// the main loop (also when called on the main thread) and return at once; the work then runs
// on the main thread in posting order. A platform object that does not exist makes the
// command a no-op.
#pragma once

namespace orva {

// Main-thread command for the engine root (reload, history back, render reset, ...). Posted.
void CToObjectCPostCmdToMainThread(int cmd, int param1, int param2);
// Queues the text for the alert box. Posted; the caller may free the text at once.
void CToObjectCAlert(const char* text);

} // namespace orva
