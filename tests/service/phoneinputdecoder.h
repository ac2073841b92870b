#pragma once

#include "phoneinput.h"

#include <cstddef>
#include <cstdint>

// Reads a client's input message into a journal entry (kind and values; the time is the caller's).
class PhoneInputDecoder {
public:
    // False for a message that is not input or is malformed.
    static bool decode(uint8_t type, const uint8_t* data, size_t size, PhoneInput* input);
};
