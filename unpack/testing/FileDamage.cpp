/*
 * Makes damaged copies of a file's bytes for tests, and names each kind of damage both ways.
 * DamagedCopy seeds a Mersenne Twister from the seed and the kind, so one seed and one kind always
 * give the same copy. It then draws the sizes and places of the damage from that generator.
 */
#include "FileDamage.h"

#include <algorithm>
#include <random>

namespace cindervale::unpack::testing {

// Each enumerator has its own lower-case name. FileDamageNamed searches these same names through
// kFileDamages, so a new kind needs both a case here and an entry there.
std::string_view FileDamageName(FileDamage damage) noexcept
{
    switch (damage) {
    case FileDamage::Zeroed:
        return "zeroed";
    case FileDamage::Junk:
        return "junk";
    case FileDamage::Missing:
        return "missing";
    case FileDamage::Repeated:
        return "repeated";
    case FileDamage::Cut:
        return "cut";
    case FileDamage::Flipped:
        return "flipped";
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer.
    return "?";
}

// A name that matches none of the kinds gives nullopt.
std::optional<FileDamage> FileDamageNamed(std::string_view name) noexcept
{
    for (const FileDamage damage : kFileDamages) {
        if (FileDamageName(damage) == name)
            return damage;
    }
    return std::nullopt;
}

std::vector<unsigned char> DamagedCopy(const std::vector<unsigned char>& file, FileDamage damage,
                                       unsigned seed)
{
    // The kind goes into the seed, so that copies of one seed are not the same stretch damaged
    // in six ways.
    std::mt19937 random(seed * 8 + static_cast<unsigned>(damage));
    std::vector<unsigned char> copy = file;
    // A file of zero or one byte comes back unchanged, because stretch always leaves at least one
    // byte outside the damage.
    if (copy.size() < 2)
        return copy;
    // Draws from 0 to n - 1, and gives 0 for n of 0 so nothing is divided by zero.
    const auto below = [&](std::size_t n) { return n == 0 ? std::size_t{0} : std::size_t{random()} % n; };
    // Draws a size from 1 to most, capped at one byte less than the file, and a start where the
    // whole stretch fits: in a 100-byte file with most 4096 the size is at most 99, and the start
    // lies from 0 to 100 - size.
    const auto stretch = [&](std::size_t most) {
        const std::size_t size = std::min(copy.size() - 1, 1 + below(most));
        return std::make_pair(below(copy.size() - size + 1), size);
    };
    const auto at = [](std::size_t offset) { return static_cast<std::ptrdiff_t>(offset); };
    switch (damage) {
    case FileDamage::Zeroed: {
        const auto [from, size] = stretch(4096);
        std::fill_n(copy.begin() + at(from), size, 0);
        break;
    }
    case FileDamage::Junk: {
        const auto [from, size] = stretch(2048);
        for (std::size_t i = from; i < from + size; ++i)
            copy[i] = static_cast<unsigned char>(random());
        break;
    }
    case FileDamage::Missing: {
        const auto [from, size] = stretch(4096);
        copy.erase(copy.begin() + at(from), copy.begin() + at(from + size));
        break;
    }
    case FileDamage::Repeated: {
        const auto [from, size] = stretch(4096);
        // The piece is taken from the untouched file, then inserted at any position from 0 to the
        // copy's end inclusive, so it may land right after itself.
        const std::vector<unsigned char> piece(file.begin() + at(from), file.begin() + at(from + size));
        copy.insert(copy.begin() + at(below(copy.size() + 1)), piece.begin(), piece.end());
        break;
    }
    case FileDamage::Cut:
        // Keeps from 1 to size - 1 bytes: never the whole file, never none of it.
        copy.resize(1 + below(copy.size() - 1));
        break;
    case FileDamage::Flipped: {
        // Makes 1 to 8 flips at random places; two flips can hit the same bit and undo each other.
        const std::size_t bits = 1 + below(8);
        for (std::size_t i = 0; i < bits; ++i)
            copy[below(copy.size())] ^= static_cast<unsigned char>(1u << below(8));
        break;
    }
    }
    return copy;
}

} // namespace cindervale::unpack::testing
