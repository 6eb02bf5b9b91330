// SHA-256's block function on the SHA instructions: the state is held as the (a, b, e, f) and
// (c, d, g, h) halves the instructions work on, four rounds per group of message words, the
// schedule extended four words at a time. The derivation's iterations stay in registers: a
// digest's words are the next message's first words, so nothing goes through memory.
#include "appserver/sha256ni.h"

#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace Sha256Ni {

namespace {

alignas(16) constexpr std::uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr std::uint32_t kInitial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                       0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

bool detect()
{
#if defined(__x86_64__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d))
        return false;
    const bool ssse3 = (c & bit_SSSE3) != 0, sse41 = (c & bit_SSE4_1) != 0;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d))
        return false;
    const bool sha = (b & (1u << 29)) != 0;
    return ssse3 && sse41 && sha;
#else
    return false;
#endif
}

} // namespace

bool available()
{
    static const bool yes = detect();
    return yes;
}

void init(State state)
{
    std::memcpy(state, kInitial, sizeof kInitial);
}

#if defined(__x86_64__)
namespace {

// 64 rounds over the message words m0..m3 (four words each, first word in the low lane) into
// the state halves (a, b, e, f) and (c, d, g, h).
__attribute__((target("sha,sse4.1,ssse3"), always_inline)) inline void
rounds(__m128i& abef, __m128i& cdgh, __m128i m0, __m128i m1, __m128i m2, __m128i m3)
{
    const __m128i abefBefore = abef, cdghBefore = cdgh;
    __m128i w[16] = {m0, m1, m2, m3};
    for (int g = 0; g < 16; ++g) {
        if (g >= 4) {
            const __m128i partial = _mm_add_epi32(_mm_sha256msg1_epu32(w[g - 4], w[g - 3]),
                                                  _mm_alignr_epi8(w[g - 1], w[g - 2], 4));
            w[g] = _mm_sha256msg2_epu32(partial, w[g - 1]);
        }
        __m128i k =
            _mm_add_epi32(w[g], _mm_load_si128(reinterpret_cast<const __m128i*>(&kRound[4 * g])));
        cdgh = _mm_sha256rnds2_epu32(cdgh, abef, k);
        k = _mm_shuffle_epi32(k, 0x0E);
        abef = _mm_sha256rnds2_epu32(abef, cdgh, k);
    }
    abef = _mm_add_epi32(abef, abefBefore);
    cdgh = _mm_add_epi32(cdgh, cdghBefore);
}

// (a, b, c, d), (e, f, g, h) <-> (a, b, e, f), (c, d, g, h); lane 0 holds the first word.
__attribute__((target("sha,sse4.1,ssse3"), always_inline)) inline void
toHalves(__m128i abcd, __m128i efgh, __m128i& abef, __m128i& cdgh)
{
    // Lanes written from the high one: DCBA -> CDAB, HGFE -> EFGH, then ABEF and CDGH.
    const __m128i cdab = _mm_shuffle_epi32(abcd, 0xB1);
    const __m128i efgh2 = _mm_shuffle_epi32(efgh, 0x1B);
    abef = _mm_alignr_epi8(cdab, efgh2, 8);
    cdgh = _mm_blend_epi16(efgh2, cdab, 0xF0);
}

__attribute__((target("sha,sse4.1,ssse3"), always_inline)) inline void
fromHalves(__m128i abef, __m128i cdgh, __m128i& abcd, __m128i& efgh)
{
    // ABEF -> FEBA, CDGH -> DCHG, then DCBA and HGFE.
    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    abcd = _mm_blend_epi16(feba, dchg, 0xF0);
    efgh = _mm_alignr_epi8(dchg, feba, 8);
}

} // namespace

__attribute__((target("sha,sse4.1,ssse3"))) void compress(State state, const unsigned char* block)
{
    // Big-endian words of the block.
    const __m128i swap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    const auto* p = reinterpret_cast<const __m128i*>(block);
    const __m128i m0 = _mm_shuffle_epi8(_mm_loadu_si128(p), swap);
    const __m128i m1 = _mm_shuffle_epi8(_mm_loadu_si128(p + 1), swap);
    const __m128i m2 = _mm_shuffle_epi8(_mm_loadu_si128(p + 2), swap);
    const __m128i m3 = _mm_shuffle_epi8(_mm_loadu_si128(p + 3), swap);
    __m128i abef, cdgh, abcd, efgh;
    toHalves(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[0])),
             _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[4])), abef, cdgh);
    rounds(abef, cdgh, m0, m1, m2, m3);
    fromHalves(abef, cdgh, abcd, efgh);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[0]), abcd);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[4]), efgh);
}
#else
void compress(State, const unsigned char*)
{
    __builtin_trap(); // available() is false here: callers never arrive
}
#endif

#if defined(__x86_64__)
__attribute__((target("sha,sse4.1,ssse3"))) void hmacIterations(const State inner,
                                                                const State outer,
                                                                std::uint32_t u[8],
                                                                std::uint32_t t[8], int count)
{
    __m128i innerAbef, innerCdgh, outerAbef, outerCdgh;
    toHalves(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&inner[0])),
             _mm_loadu_si128(reinterpret_cast<const __m128i*>(&inner[4])), innerAbef, innerCdgh);
    toHalves(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&outer[0])),
             _mm_loadu_si128(reinterpret_cast<const __m128i*>(&outer[4])), outerAbef, outerCdgh);
    // The padding of a 96-byte message after a 32-byte digest: 0x80, zeros, 768 bits.
    const __m128i pad0 = _mm_set_epi32(0, 0, 0, int(0x80000000u));
    const __m128i pad1 = _mm_set_epi32(768, 0, 0, 0);
    __m128i u0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&u[0]));
    __m128i u1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&u[4]));
    __m128i t0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&t[0]));
    __m128i t1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&t[4]));
    for (int i = 0; i < count; ++i) {
        __m128i abef = innerAbef, cdgh = innerCdgh;
        rounds(abef, cdgh, u0, u1, pad0, pad1);
        fromHalves(abef, cdgh, u0, u1);
        abef = outerAbef;
        cdgh = outerCdgh;
        rounds(abef, cdgh, u0, u1, pad0, pad1);
        fromHalves(abef, cdgh, u0, u1);
        t0 = _mm_xor_si128(t0, u0);
        t1 = _mm_xor_si128(t1, u1);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&u[0]), u0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&u[4]), u1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&t[0]), t0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&t[4]), t1);
}
#else
void hmacIterations(const State, const State, std::uint32_t*, std::uint32_t*, int)
{
    __builtin_trap(); // available() is false here: callers never arrive
}
#endif

void digest(const State state, unsigned char out[32])
{
    for (int i = 0; i < 8; ++i) {
        out[4 * i] = static_cast<unsigned char>(state[i] >> 24);
        out[4 * i + 1] = static_cast<unsigned char>(state[i] >> 16);
        out[4 * i + 2] = static_cast<unsigned char>(state[i] >> 8);
        out[4 * i + 3] = static_cast<unsigned char>(state[i]);
    }
}

void finish(State state, std::uint64_t prefixBlocks, const unsigned char* data, std::size_t size,
            unsigned char out[32])
{
    const std::uint64_t bits = (prefixBlocks * 64 + size) * 8;
    std::size_t at = 0;
    for (; size - at >= 64; at += 64)
        compress(state, data + at);
    unsigned char last[128] = {};
    const std::size_t rest = size - at;
    if (rest > 0)
        std::memcpy(last, data + at, rest);
    last[rest] = 0x80;
    const std::size_t blocks = rest + 1 + 8 <= 64 ? 1 : 2;
    for (int i = 0; i < 8; ++i)
        last[blocks * 64 - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
    for (std::size_t b = 0; b < blocks; ++b)
        compress(state, last + 64 * b);
    digest(state, out);
}

} // namespace Sha256Ni
