#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace cindervale::unpack::testing {

// The kinds of damage files meet, anywhere in the file, with sizes and places drawn from a seed.
enum class FileDamage
{
    Zeroed,   // 1 to 4,096 bytes set to zero (a sector the disk lost)
    Junk,     // 1 to 2,048 bytes of random values (another file's bytes written over)
    Missing,  // 1 to 4,096 bytes taken out (a fragment a carver missed)
    Repeated, // 1 to 4,096 bytes of the file put in again elsewhere (a cluster read twice)
    Cut,      // the file ends early (a download cut short)
    Flipped,  // 1 to 8 bits flipped (a bad cable or memory)
};
inline constexpr FileDamage kFileDamages[] = {FileDamage::Zeroed,   FileDamage::Junk, FileDamage::Missing,
                                              FileDamage::Repeated, FileDamage::Cut,  FileDamage::Flipped};

std::string_view FileDamageName(FileDamage damage) noexcept;
std::optional<FileDamage> FileDamageNamed(std::string_view name) noexcept;

// A copy of file with the damage; the same seed gives the same copy.
std::vector<unsigned char> DamagedCopy(const std::vector<unsigned char>& file, FileDamage damage,
                                       unsigned seed);

} // namespace cindervale::unpack::testing
