/*
 * Writes a benchmark file of exactly sizeMiB·2^20 bytes, with every choice drawn from one seeded
 * splitmix64 generator in a fixed order, so a given size and seed always give the same bytes.
 * WriteMixedFile picks a kind for each chunk, builds the chunk with AppendWords (ASCII or UTF-16
 * little-endian), AppendNoise or as a NUL run, and writes as much of it as still fits. Adding or
 * reordering any draw changes the whole file.
 */
#include "MixedFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>

namespace cindervale::bench {

namespace {

// splitmix64: small, fast and the same on every platform and standard library.
class Random
{
public:
    explicit Random(std::uint64_t seed) : m_state(seed) {}
    std::uint64_t next()
    {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // A number in [low, high].
    std::uint64_t between(std::uint64_t low, std::uint64_t high) { return low + next() % (high - low + 1); }

private:
    std::uint64_t m_state;
};

constexpr char kWordChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

void AppendWords(std::string& out, Random& random, std::size_t bytes, bool utf16)
{
    const std::size_t start = out.size();
    // The size test comes only before a word, so a chunk can pass bytes by one word and its gap;
    // WriteMixedFile trims the last chunk.
    while (out.size() - start < bytes) {
        const auto length = random.between(1, 12);
        for (std::uint64_t i = 0; i < length; ++i) {
            // Mostly lower-case letters, as text has them.
            const std::uint64_t pick = random.next() % 100;
            // 80 of 100 picks take pick % 26, a lower-case letter; the rest take any of the 62
            // characters, sizeof less the terminating NUL.
            const std::size_t index = pick < 80 ? pick % 26 : random.next() % (sizeof kWordChars - 1);
            out.push_back(kWordChars[index]);
            if (utf16)
                out.push_back('\0');
        }
        const std::uint64_t separator = random.next() % 100;
        std::string gap;
        if (separator < 70)
            gap = " ";
        else if (separator < 80)
            gap = std::string(random.between(2, 6), ' ');
        else if (separator < 87)
            gap = ", ";
        else if (separator < 92)
            gap = "\r\n";
        else if (separator < 96)
            gap = std::string(1, '\0');
        else
            gap = ". ";
        for (const char c : gap) {
            out.push_back(c);
            if (utf16)
                out.push_back('\0');
        }
    }
}

void AppendNoise(std::string& out, Random& random, std::size_t bytes)
{
    // One draw gives 8 bytes, lowest first; for 70 bytes, 9 draws are made and 6 bytes of the last
    // are used.
    for (std::size_t i = 0; i < bytes; i += 8) {
        const std::uint64_t value = random.next();
        for (std::size_t b = 0; b < 8 && i + b < bytes; ++b)
            out.push_back(static_cast<char>(value >> (8 * b)));
    }
}

} // namespace

bool WriteMixedFile(const std::string& path, std::uint64_t sizeMiB, std::uint64_t seed)
{
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file)
        return false;
    Random random(seed);
    const std::uint64_t total = sizeMiB << 20;
    std::uint64_t written = 0;
    std::string chunk;
    bool first = true;
    while (written < total) {
        chunk.clear();
        // The file starts with words so that it never starts with a byte-order mark.
        const std::uint64_t kind = first ? 0 : random.next() % 100;
        first = false;
        if (kind < 40)
            AppendWords(chunk, random, random.between(200, 8000), false);
        else if (kind < 55)
            chunk.append(random.between(16, 4096), '\0');
        else if (kind < 85)
            AppendNoise(chunk, random, random.between(64, 8192));
        else
            AppendWords(chunk, random, random.between(100, 4000), true);
        // Only the bytes still missing are written, so the file ends at exactly total bytes, even
        // mid-word.
        const std::size_t take =
            static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), total - written));
        if (std::fwrite(chunk.data(), 1, take, file.get()) != take)
            return false;
        written += take;
    }
    if (std::fflush(file.get()) != 0)
        return false;
    // release hands the stream to fclose so the deleter cannot close it again; fclose's own result
    // is checked as well.
    return std::fclose(file.release()) == 0;
}

} // namespace cindervale::bench
