#pragma once
// CRC-32 as zlib's crc32() computes it, folded with carry-less multiplication where the processor has it: several
// times faster over the megabytes of a picture's inflated pixel data, which are summed once more by the decoder.

#include <cstddef>
#include <cstdint>

// `crc` carried on over `length` bytes at `data`; 0 to start.
std::uint32_t crc32Of(std::uint32_t crc, const char* data, std::size_t length);
