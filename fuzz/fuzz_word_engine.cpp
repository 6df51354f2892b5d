// The word engine's fast path against its reference: any bytes, taken as a file's content, must
// give exactly the words of ReadFileText's conversion -> KeepAlphanumeric -> the space collapse ->
// SplitWords, with every kernel variant this machine runs, whole and fed in pieces as the file
// reader feeds them, and through the streaming sieve's small buffer, in turn and read ahead on a
// second thread. The first input byte chooses the piece sizes; the rest is the file.
#include "ErrorReport.h"
#include "ReadFileText.h"
#include "RecoveredWords.h"
#include "Sieve.h"
#include "SpaceCollapse.h"
#include "SplitWords.h"
#include "StreamFileWords.h"
#include "WordKernel.h"
#include "WordSieve.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace cindervale;

using Bytes = std::vector<unsigned char>;

// The reference collapse reports its failures; on these inputs it has none to report.
class NoReports final : public ErrorReporter
{
public:
    void showReport(const std::string& text) override
    {
        std::fprintf(stderr, "the reference collapse reported: %s\n", text.c_str());
        std::abort();
    }
};

struct Words
{
    std::string text; // the words, one space between two of them
    std::uint64_t count = 0;
};

Words Reference(const Bytes& bytes)
{
    NoReports reporter;
    std::u16string text = KeepAlphanumeric(ConvertFileBytes(bytes));
    text = RemoveAllSpacesExceptForSingleSpaceBetweenWords(text, reporter);
    Words words;
    for (const std::u16string& word : SplitWords(text)) {
        if (word.empty()) {
            std::fprintf(stderr, "the reference gave an empty word\n");
            std::abort();
        }
        if (words.count++ != 0)
            words.text.push_back(' ');
        for (const char16_t c : word)
            words.text.push_back(static_cast<char>(c)); // the sieve keeps ASCII only
    }
    return words;
}

void Expect(const char* what, const Words& expected, const unsigned char* text, std::size_t length,
            std::uint64_t count)
{
    const std::string actual(reinterpret_cast<const char*>(text), length);
    if (actual == expected.text && count == expected.count)
        return;
    std::fprintf(
        stderr,
        "%s differs from the reference\n  expected (%llu words): \"%s\"\n  actual (%llu words): \"%s\"\n",
        what, static_cast<unsigned long long>(expected.count), expected.text.c_str(),
        static_cast<unsigned long long>(count), actual.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    std::uint32_t pieces = data[0];
    const Bytes file(data + 1, data + size);
    const Words expected = Reference(file);

    struct Variant
    {
        const char* name;
        kernel::ChunkFunction chunk;
    };
    std::vector<Variant> variants = {{"scalar kernel", &kernel::ChunkScalar}};
#if defined(__SSE2__)
    variants.push_back({"SSE2 kernel", &kernel::ChunkSse2});
#endif
#if defined(CINDERVALE_KERNEL_SSSE3)
    if (kernel::HasSsse3())
        variants.push_back({"SSSE3 kernel", &kernel::ChunkSsse3});
#endif
#if defined(CINDERVALE_KERNEL_AVX2)
    if (kernel::HasAvx2())
        variants.push_back({"AVX2 kernel", &kernel::ChunkAvx2});
#endif
#if defined(CINDERVALE_KERNEL_AVX512BW)
    if (kernel::HasAvx512Bw())
        variants.push_back({"AVX-512 BW kernel", &kernel::ChunkAvx512Bw});
#endif
#if defined(CINDERVALE_KERNEL_AVX512)
    if (kernel::HasAvx512())
        variants.push_back({"AVX-512 kernel", &kernel::ChunkAvx512});
#endif
    for (const Variant& variant : variants) {
        Bytes work = file;
        const SievedWords sieved = kernel::SieveWith(variant.chunk, work.data(), work.size());
        Expect(variant.name, expected, work.data(), sieved.length, sieved.words);
    }

    // The program's own entry: the best variant, in the file's own buffer.
    platform::FileBuffer buffer = platform::FileBuffer::Allocate(file.size());
    if (!file.empty())
        std::memcpy(buffer.data(), file.data(), file.size());
    const RecoveredWords recovered(std::move(buffer));
    Expect("RecoveredWords", expected, reinterpret_cast<const unsigned char*>(recovered.text().data()),
           recovered.text().size(), recovered.wordCount());
    std::string rejoined;
    recovered.forEachWord([&](std::string_view word) {
        if (!rejoined.empty())
            rejoined.push_back(' ');
        rejoined.append(word);
    });
    Expect("RecoveredWords::forEachWord", expected, reinterpret_cast<const unsigned char*>(rejoined.data()),
           rejoined.size(), recovered.wordCount());

    // Piece by piece, each piece put where the sieve asks for it, as RecoverFileWords reads.
    Bytes whole(file.size());
    WordSieve sieve(whole.data(), DetectLayout(file.data(), file.size()));
    std::size_t fed = 0;
    while (fed < file.size()) {
        pieces = pieces * 1103515245u + 12345u;
        const std::size_t piece = std::min<std::size_t>(file.size() - fed, 1 + (pieces >> 16) % 67);
        unsigned char* at = sieve.nextInput();
        if (at < whole.data() || at + (file.size() - fed) > whole.data() + whole.size()) {
            std::fprintf(stderr, "the sieve asks for input outside the buffer\n");
            std::abort();
        }
        std::memcpy(at, file.data() + fed, piece);
        sieve.feed(piece);
        fed += piece;
    }
    const SievedWords sieved = sieve.finish();
    Expect("WordSieve in pieces", expected, whole.data(), sieved.length, sieved.words);

    // Through one small buffer, the words handed over piece by piece, as cindervale-words reads.
    StreamingSieve stream(1 + data[0] % 67);
    stream.begin(file.size() >= 2 ? DetectLayout(file.data(), file.size()) : TextLayout::Ansi);
    std::string joined;
    for (std::size_t at = 0; at < file.size();) {
        const std::size_t piece =
            std::min(file.size() - at, at == 0 ? std::max<std::size_t>(stream.piece(), 2) : stream.piece());
        std::memcpy(stream.input(), file.data() + at, piece);
        joined.append(stream.feed(piece));
        at += piece;
    }
    Expect("StreamingSieve", expected, reinterpret_cast<const unsigned char*>(joined.data()), joined.size(),
           stream.words());

    // The same source read on a second thread ahead of the sieve (a long one in these small
    // pieces), each piece sieved from where it was read.
    StreamingSieve ahead(stream.piece());
    ahead.setReadAhead(true);
    std::string aheadJoined;
    std::size_t offset = 0;
    const std::uint64_t aheadWords = StreamSourceWords(
        file.size(),
        [&](unsigned char* dest, std::size_t count) {
            const std::size_t got = std::min(count, file.size() - offset);
            std::memcpy(dest, file.data() + offset, got);
            offset += got;
            return got;
        },
        ahead, [&](std::string_view part) { aheadJoined.append(part); });
    Expect("StreamSourceWords read ahead", expected,
           reinterpret_cast<const unsigned char*>(aheadJoined.data()), aheadJoined.size(), aheadWords);
    return 0;
}
