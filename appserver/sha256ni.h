// SHA-256 through the processor's SHA instructions (x86-64 SHA extensions): the block function
// and a small streaming hash over it, for the password derivation's many short blocks, where
// OpenSSL's general digest interface costs more than the hashing itself. Where the processor
// lacks the instructions, available() is false and nothing else here may be called.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Sha256Ni {

// The eight words of the hash state, in the standard's order (a, b, ... h).
using State = std::uint32_t[8];

// True when this processor has the SHA instructions (and the SSE4.1 ones they come with).
bool available();

// The standard's initial state.
void init(State state);

// One 64-byte block into the state.
void compress(State state, const unsigned char* block);

// PBKDF2-HMAC-SHA256's later iterations, count times: u <- HMAC(u) from the keyed inner and
// outer states (each after its padded key block), t ^= u; u and t as the digest's words.
void hmacIterations(const State inner, const State outer, std::uint32_t u[8], std::uint32_t t[8],
                    int count);

// The state as the 32 bytes of a digest (big-endian words).
void digest(const State state, unsigned char out[32]);

// A whole hash over a state that has already taken `prefixBlocks` blocks (0 for a plain hash):
// the bytes, the padding and the bit length of everything hashed, into out.
void finish(State state, std::uint64_t prefixBlocks, const unsigned char* data, std::size_t size,
            unsigned char out[32]);

} // namespace Sha256Ni
