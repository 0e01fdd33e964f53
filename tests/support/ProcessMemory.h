// Facts of the test process: its resident memory, for tests that check a long loop gives back
// what it takes, and its threads by name.
#pragma once

namespace orva::test {

// The sanitizers hold freed memory back (quarantine, shadow pages), so in their builds resident
// size says nothing of what the code keeps.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kResidentSizeMeaningful = false;
#else
constexpr bool kResidentSizeMeaningful = true;
#endif

// VmRSS of /proc/self/status in KiB (0 when it cannot be read).
long residentKiB();
// RssAnon: the resident part of the process's own heaps and stacks, without the pages of files
// (libraries' code among them) that it has touched.
long anonymousResidentKiB();
// VmHWM, the peak of VmRSS since the process started or since resetPeakResident.
long peakResidentKiB();
void resetPeakResident();
// Threads of this process whose name (comm) is the given one.
int threadsNamed(const char* name);
int threadCount();
// The id of a process that has ended: free until the system hands it out again.
long endedPid();

} // namespace orva::test
