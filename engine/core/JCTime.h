// The engine's millisecond clock: monotonic, with a fraction.
#pragma once

namespace orva {

double getTickCountMs();

} // namespace orva
