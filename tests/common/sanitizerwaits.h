#pragma once
// Waits that AddressSanitizer lengthens: every allocation of the process goes through it, Chromium's included,
// so a page load or a process end takes several times as long there as in a plain build.

#if defined(__SANITIZE_ADDRESS__)
constexpr int sanitizerSlowdown = 4;
#else
constexpr int sanitizerSlowdown = 1;
#endif

constexpr int pageLoadWaitMs = 20000 * sanitizerSlowdown;
