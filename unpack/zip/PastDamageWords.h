#pragma once

#include "WordWriter.h"
#include "deflate/InflateResync.h"

#include <cstdint>
#include <functional>

namespace cindervale::unpack {

// Adds to out the words of the part that lie after its damage (DecodePastDamage): an unknown
// byte ends words, and a text element holding one gives only its whole known words. Words before
// the damage are the caller's: trustedUpTo, when given, learns how far they may be trusted
// before any word is added. Returns what DecodePastDamage returns.
std::uint64_t ReadWordsPastDamage(const DamagedPart& part, WordWriter& out,
                                  const std::function<void(std::uint64_t)>& trustedUpTo = {});

} // namespace cindervale::unpack
