#pragma once

#include "deflate/InflateResync.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cindervale::unpack::testing {

// Holes written over a deflated part, and the search past them held against the intact part:
// for the tests and for the measurement of many holes.

using PartBytes = std::vector<unsigned char>;

struct Part
{
    std::string name;
    PartBytes data;   // compressed
    PartBytes intact; // inflated
    PartKind kind = PartKind::Unknown;
};

// A zip member's part, found through the zip's central directory; data empty when it is not there.
Part ZipPart(const std::string& zipPath, const std::string& member, PartKind kind);
// A part deflated by zlib at the given level.
Part DeflatedPart(std::string name, const std::string& text, PartKind kind, int level);

struct Hole
{
    double at;        // share of the compressed bytes before it
    std::size_t size; // bytes
    unsigned seed;    // of the random bytes written over it; 0 writes zeros
};

struct Outcome
{
    std::uint64_t known = 0;         // bytes handed over as known
    std::uint64_t wrong = 0;         // of those, not the intact part's byte at their place
    std::uint64_t inferred = 0;      // bytes handed over as inferred
    std::uint64_t wrongInferred = 0; // of those, not the intact part's byte at their place
    std::uint64_t unknown = 0;       // bytes handed over as unknown
    // The output before the damage was said to be trusted past where the damage began.
    bool prefixTrustedTooFar = false;
};

// Writes the holes over a copy of the part and runs the search past damage on it, with the part's
// inflated size given (sized) or not, and the bytes that cannot be decoded inferred or not.
Outcome DecodeWithHoles(const Part& part, const std::vector<Hole>& holes, bool sized, bool infer = true);
// The search past damage on damaged, a copy of the part whose first changed compressed byte is
// first, held against the intact part.
Outcome DecodeDamaged(const Part& part, const DamagedPart& damaged, std::size_t first);

} // namespace cindervale::unpack::testing
