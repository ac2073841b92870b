#include "crc32.h"

#include <zlib.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

#if defined(__x86_64__)

#define ORV_FOLDS __attribute__((target("pclmul,sse2")))

ORV_FOLDS __m128i load(const char* at)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// `lane` times the low and the high half of `constants`, summed with what follows it.
ORV_FOLDS __m128i fold(__m128i lane, __m128i constants, __m128i next)
{
    const __m128i low = _mm_clmulepi64_si128(lane, constants, 0x00);
    const __m128i high = _mm_clmulepi64_si128(lane, constants, 0x11);
    return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

// Folds the (inverted) CRC `crc` over `length` bytes, a multiple of 16 and at least 64: four lanes of 128 bits
// folded 512 bits on at a time, then into one, then reduced to 32 bits (Barrett). The constants, bit-reflected
// as the CRC is: x^(512+32) and x^(512-32), x^(128+32) and x^(128-32), and x^64 modulo the polynomial, then the
// polynomial itself and x^64 divided by it.
ORV_FOLDS std::uint32_t folded(std::uint32_t crc, const char* data, std::size_t length)
{
    const __m128i by512 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
    const __m128i by128 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
    __m128i a = _mm_xor_si128(load(data), _mm_cvtsi32_si128(int(crc)));
    __m128i b = load(data + 16);
    __m128i c = load(data + 32);
    __m128i d = load(data + 48);
    std::size_t at = 64;
    for (; at + 64 <= length; at += 64) {
        a = fold(a, by512, load(data + at));
        b = fold(b, by512, load(data + at + 16));
        c = fold(c, by512, load(data + at + 32));
        d = fold(d, by512, load(data + at + 48));
    }
    __m128i x = fold(fold(fold(a, by128, b), by128, c), by128, d);
    for (; at < length; at += 16)
        x = fold(x, by128, load(data + at));
    // 128 bits to 64, then to 32.
    const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
    x = _mm_xor_si128(_mm_srli_si128(x, 8), _mm_clmulepi64_si128(x, by128, 0x10));
    x = _mm_xor_si128(_mm_srli_si128(x, 4),
                      _mm_clmulepi64_si128(_mm_and_si128(x, low32), _mm_set_epi64x(0, 0x0163cd6124), 0x00));
    const __m128i polynomial = _mm_set_epi64x(0x01f7011641, 0x01db710641);
    __m128i quotient = _mm_clmulepi64_si128(_mm_and_si128(x, low32), polynomial, 0x10);
    quotient = _mm_clmulepi64_si128(_mm_and_si128(quotient, low32), polynomial, 0x00);
    return std::uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(_mm_xor_si128(x, quotient), 4)));
}

// Asked on first use, not while static objects are made, when the processor's features may not be known yet.
bool canFold()
{
    static const bool can = __builtin_cpu_supports("pclmul") != 0;
    return can;
}

#endif

} // namespace

std::uint32_t crc32Of(std::uint32_t crc, const char* data, std::size_t length)
{
#if defined(__x86_64__)
    if (length >= 64 && canFold()) {
        const std::size_t whole = length & ~std::size_t(15);
        crc = ~folded(~crc, data, whole);
        data += whole;
        length -= whole;
    }
#endif
    return std::uint32_t(crc32_z(crc, reinterpret_cast<const Bytef*>(data), length));
}
