#pragma once
// The most heap memory a piece of work held at once, counted at every allocation and release of the process:
// exact, the same on every machine and in every build, whatever the allocator keeps back or the system counts
// as resident (a sanitizer's shadow bytes, a quarantine of freed blocks, pages not yet returned).
// A program gets it by linking heappeak.cpp, which takes over malloc and its kin (in a sanitized build it
// hooks the sanitizer's allocator instead); only measuring helpers do.

#include <QtGlobal>

namespace heappeak {

// Starts a measurement at what the heap holds now.
void reset();

// The most the heap has held since reset() beyond what it held then, in bytes.
qint64 peak();

} // namespace heappeak
