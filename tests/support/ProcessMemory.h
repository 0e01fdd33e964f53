// The test process's resident memory, for tests that check a long loop gives back what it takes.
#pragma once

namespace orva::test {

// VmRSS of /proc/self/status in KiB (0 when it cannot be read).
long residentKiB();

} // namespace orva::test
