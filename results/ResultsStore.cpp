#include "ResultsStore.h"

#include "KernelChoice.h"
#include "RowSplit.h"
#include "SpaceExpansion.h"

#include <algorithm>
#include <cstring>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace cindervale::results {

namespace {

bool IsAscii(std::string_view text) noexcept
{
    unsigned char any = 0;
    for (const char c : text)
        any |= static_cast<unsigned char>(c);
    return any < 0x80;
}

template <class Vector> void MakeRoom(Vector& vector)
{
    if (vector.size() == vector.capacity())
        vector.reserve(std::max<std::size_t>(16, vector.capacity() * 2));
}

// Writes a record's three fields past the cache: a long list's records are written once, front to
// back, and read much later, so fetching their lines before writing them would only double the
// traffic (a fifth less time for the records of a large file).
template <class Record>
void WriteRecord(Record& record, std::uint32_t positionLow, std::uint32_t positionHighAndPath,
                 std::uint32_t sizeAndFlags) noexcept
{
#if defined(__SSE2__)
    int* const fields = reinterpret_cast<int*>(&record);
    _mm_stream_si32(fields, static_cast<int>(positionLow));
    _mm_stream_si32(fields + 1, static_cast<int>(positionHighAndPath));
    _mm_stream_si32(fields + 2, static_cast<int>(sizeAndFlags));
#else
    record.positionLow = positionLow;
    record.positionHighAndPath = positionHighAndPath;
    record.sizeAndFlags = sizeAndFlags;
#endif
}

// Orders the records written past the cache before whatever the program writes next.
void RecordsWritten() noexcept
{
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

// How much of a run of words (single spaces between them, the first shorter than limit) comes
// before its first word of limit characters or more, without the space in front of that word;
// the whole run when it has no such word.
std::size_t RunBeforeLongWord(const char* run, std::size_t size, std::size_t limit) noexcept
{
    std::size_t start = 0;
    while (start < size) {
        const void* space = std::memchr(run + start, ' ', size - start);
        const std::size_t end =
            space != nullptr ? static_cast<std::size_t>(static_cast<const char*>(space) - run) : size;
        if (end - start >= limit)
            return start - 1;
        start = end + 1;
    }
    return size;
}

} // namespace

Failure IndexOutOfBoundsFailure()
{
    return Failure(kIndexOutOfBounds, "Cindervale", "Index out of bounds");
}

ResultsStore::ResultsStore() : ResultsStore(Limits{}) {}

ResultsStore::ResultsStore(const Limits& limits) : m_limits(limits), m_arena(limits.chunkBytes)
{
    m_limits.blockRows = std::max<std::size_t>(1, m_limits.blockRows);
    m_limits.maxPaths = std::min(m_limits.maxPaths, (1u << 24) - 1);
    m_limits.sizeEscape = std::min(m_limits.sizeEscape, kSizeMask);
}

ResultsStore::~ResultsStore() = default;

std::uint32_t ResultsStore::addPath(std::string_view utf8)
{
    if (!m_paths.empty() && path(static_cast<std::uint32_t>(m_paths.size())) == utf8)
        return static_cast<std::uint32_t>(m_paths.size());
    if (m_paths.size() >= m_limits.maxPaths)
        return kNoPath;
    MakeRoom(m_paths);
    const std::uint64_t position = m_arena.reserve(utf8.size());
    if (!utf8.empty())
        std::memcpy(m_arena.at(position), utf8.data(), utf8.size());
    m_arena.commit(position, utf8.size());
    m_paths.push_back({position, utf8.size()});
    return static_cast<std::uint32_t>(m_paths.size());
}

void ResultsStore::appendWord(std::string_view word, std::uint32_t pathIndex)
{
    if (pathIndex > m_paths.size())
        pathIndex = kNoPath;
    if (IsAscii(word)) {
        appendRecord(word, {}, false, pathIndex, false);
    } else if (pathIndex == kNoPath) {
        appendRecord(word, {}, false, kNoPath, true);
    } else {
        appendRecord(path(pathIndex), word, true, kNoPath, true);
    }
    m_wordBytes += word.size();
}

void ResultsStore::appendJoined(std::string_view path, std::string_view word)
{
    appendRecord(path, word, true, kNoPath, true);
    m_wordBytes += word.size();
}

void ResultsStore::appendRecord(std::string_view first, std::string_view second, bool joined,
                                std::uint32_t pathIndex, bool whole)
{
    if (m_size >= m_limits.maxRows)
        throw MakeFailure(kOutOfMemory);

    const std::size_t size = joined ? first.size() + 1 + second.size() : first.size();
    const bool escaped = size >= m_limits.sizeEscape;
    const std::size_t stored = escaped ? size + kSizeHeader : size;

    // Everything that can fail happens before the first change that a reader could see.
    const std::uint64_t position = m_arena.reserve(stored);
    if (m_blocks.empty() || m_blocks.back().count == m_limits.blockRows)
        newBlock();

    char* out = stored == 0 ? nullptr : m_arena.at(position);
    if (escaped) {
        const std::uint64_t fullSize = size;
        std::memcpy(out, &fullSize, kSizeHeader);
        out += kSizeHeader;
    }
    if (!first.empty())
        std::memcpy(out, first.data(), first.size());
    if (joined) {
        out[first.size()] = ' ';
        if (!second.empty())
            std::memcpy(out + first.size() + 1, second.data(), second.size());
    }
    m_arena.commit(position, stored);

    RecordBlock& block = m_blocks.back();
    block.run = false;
    RowRecord& record = block.records[block.count];
    record.positionLow = static_cast<std::uint32_t>(position);
    record.positionHighAndPath = static_cast<std::uint32_t>(position >> 32) | (pathIndex << 8);
    record.sizeAndFlags =
        (escaped ? m_limits.sizeEscape : static_cast<std::uint32_t>(size)) | (whole ? kWholeBit : 0);
    ++block.count;
    ++m_size;
}

ResultsStore::RecordBlock& ResultsStore::newBlock()
{
    MakeRoom(m_blocks);
    MakeRoom(m_starts);
    const std::size_t bytes = m_limits.blockRows * sizeof(RowRecord);
    RecordBlock block;
    if (bytes > m_slabLeft) {
        MakeRoom(m_recordSlabs);
        const bool cut = SharesSlabs(bytes);
        m_recordSlabs.push_back(cut ? platform::MemoryBlock::Large(kRecordSlabBytes)
                                    : platform::MemoryBlock::Large(bytes));
        m_slabLeft = cut ? m_recordSlabs.back().size() - bytes : 0;
        block.records = reinterpret_cast<RowRecord*>(m_recordSlabs.back().data());
    } else {
        const platform::MemoryBlock& slab = m_recordSlabs.back();
        block.records = reinterpret_cast<RowRecord*>(slab.data() + (slab.size() - m_slabLeft));
        m_slabLeft -= bytes;
    }
    m_blocks.push_back(block);
    m_starts.push_back(m_size);
    return m_blocks.back();
}

void ResultsStore::appendWords(std::string_view text, std::uint32_t pathIndex)
{
    if (pathIndex > m_paths.size())
        pathIndex = kNoPath;
    const char* next = text.data();
    const char* const end = next + text.size();
    while (next < end) {
        const void* space = std::memchr(next, ' ', static_cast<std::size_t>(end - next));
        const std::size_t firstSize =
            static_cast<std::size_t>((space != nullptr ? static_cast<const char*>(space) : end) - next);
        // A word too long for a chunk goes in on its own.
        if (firstSize > m_arena.largeThreshold() || firstSize >= m_limits.sizeEscape) {
            appendWord({next, firstSize}, pathIndex);
            next += firstSize;
            if (next < end)
                ++next;
            continue;
        }
        if (m_size >= m_limits.maxRows)
            throw MakeFailure(kOutOfMemory);

        // As many whole words as the current chunk holds, with the spaces between them, in one move.
        std::size_t spanSize = 0;
        const std::uint64_t position =
            m_arena.reserveSpan(firstSize, static_cast<std::size_t>(end - next), spanSize);
        if (next + spanSize < end && next[spanSize] != ' ')
            spanSize =
                static_cast<std::size_t>(static_cast<const char*>(::memrchr(next, ' ', spanSize)) - next);
        // A word as long as the size escape needs its size stored beside it, which a run has no
        // room for: the run ends before it and the word goes in on its own.
        if (spanSize > m_limits.sizeEscape)
            spanSize = RunBeforeLongWord(next, spanSize, m_limits.sizeEscape);
        char* const base = m_arena.at(position);
        std::memcpy(base, next, spanSize);
        // Bytes no row points to are merely unused if a row below cannot be added.
        m_arena.commit(position, spanSize);
        next += spanSize;
        if (next < end)
            ++next;

        appendRun(position, base, spanSize, pathIndex);
    }
}

const platform::MemoryBlock* ResultsStore::reserveRecords(std::uint64_t rows)
{
    const std::size_t bytes = m_limits.blockRows * sizeof(RowRecord);
    if (!SharesSlabs(bytes))
        return nullptr;
    // The current block's room is not counted: at most one block too many.
    const std::uint64_t blocks = rows / m_limits.blockRows + 1;
    if (blocks * bytes <= m_slabLeft)
        return nullptr;
    MakeRoom(m_recordSlabs);
    m_recordSlabs.push_back(platform::MemoryBlock::Large(static_cast<std::size_t>(blocks * bytes)));
    m_slabLeft = m_recordSlabs.back().size();
    return &m_recordSlabs.back();
}

void ResultsStore::appendWords(std::string_view text, std::uint64_t words, platform::MemoryBlock& storage,
                               std::uint32_t pathIndex)
{
    // Smaller texts fill the arena's chunks better than pages of their own would; the rows'
    // size field has no room for a word as long as the size escape, which the copy handles.
    const bool keep = storage.ownPages() && reinterpret_cast<const char*>(storage.data()) == text.data() &&
                      text.size() >= kKeepTextBytes && text.size() < m_limits.sizeEscape &&
                      storage.size() >= text.size() + CharacterArena::kReadSlack;
    if (!keep) {
        appendWords(text, pathIndex);
        return;
    }
    if (pathIndex > m_paths.size())
        pathIndex = kNoPath;
    if (m_size >= m_limits.maxRows)
        throw MakeFailure(kOutOfMemory);
    // The pages past the words (and the spare bytes behind them) held bytes the sieve dropped.
    storage.shrink(text.size() + CharacterArena::kReadSlack);
    const std::uint64_t position = m_arena.adopt(std::move(storage), text.size());
    // The rows' records come out of one slab whose pages are made beside the writing.
    std::optional<platform::PageFiller> filler;
    if (const platform::MemoryBlock* slab =
            reserveRecords(std::min<std::uint64_t>(words, m_limits.maxRows))) {
        filler.emplace(*slab, 0);
        filler->fillTo(slab->size());
    }
    appendRun(position, text.data(), text.size(), pathIndex);
}

void ResultsStore::appendRun(std::uint64_t position, const char* run, std::size_t size,
                             std::uint32_t pathIndex)
{
    // The loop runs once per row of millions: what it changes sits in locals, which go back to
    // the members at each block's end and before anything can throw, so a failure leaves exactly
    // the rows written before it.
    const std::uint32_t pathBits = pathIndex << 8;
    RecordBlock* block = nullptr;
    RowRecord* out = nullptr;
    RowRecord* end = nullptr; // the block's end, or sooner where the list may take no more rows
    std::uint64_t wordBytes = 0;
    const auto settle = [&] {
        if (block != nullptr) {
            const auto count = static_cast<std::size_t>(out - block->records);
            m_size += count - block->count;
            block->count = count;
        }
        m_wordBytes += wordBytes;
        wordBytes = 0;
        RecordsWritten();
    };
    const auto open = [&](RecordBlock& next) {
        block = &next;
        out = next.records + next.count;
        end = next.records + std::min(m_limits.blockRows, next.count + (m_limits.maxRows - m_size));
    };
    if (!m_blocks.empty() && m_blocks.back().count < m_limits.blockRows) {
        // Rows of another run come before these in the block.
        m_blocks.back().run = false;
        open(m_blocks.back());
    }
    const auto addRow = [&](std::size_t start, std::size_t rowSize) {
        if (out == end) [[unlikely]] {
            settle();
            if (m_size >= m_limits.maxRows)
                throw MakeFailure(kOutOfMemory);
            RecordBlock& next = newBlock();
            next.run = pathIndex == kNoPath;
            open(next);
        }
        const std::uint64_t at = position + start;
        WriteRecord(*out, static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(at >> 32) | pathBits,
                    static_cast<std::uint32_t>(rowSize));
        ++out;
        wordBytes += rowSize;
    };

#if defined(__SSE2__)
    static const bool vector = kernel::ChosenLevel() >= kernel::Level::Sse2;
    if (vector) {
        row_split::SplitSse2(run, size, addRow);
        settle();
        return;
    }
#endif
    row_split::SplitScalar(run, size, addRow);
    settle();
}

ResultsStore::Location ResultsStore::locate(std::size_t index) const
{
    if (index >= m_size)
        throw IndexOutOfBoundsFailure();
    // Views and saves read rows in order, so the block of the last lookup or the next one
    // usually holds the row.
    std::size_t block = m_hint;
    if (block < m_blocks.size() && index >= m_starts[block]) {
        if (index < m_starts[block] + m_blocks[block].count)
            return {block, index - m_starts[block]};
        ++block;
        if (block < m_blocks.size() && index < m_starts[block] + m_blocks[block].count) {
            m_hint = block;
            return {block, index - m_starts[block]};
        }
    }
    block = static_cast<std::size_t>(std::upper_bound(m_starts.begin(), m_starts.end(), index) -
                                     m_starts.begin()) -
            1;
    m_hint = block;
    return {block, index - m_starts[block]};
}

ResultsStore::RowRecord& ResultsStore::record(std::size_t index)
{
    const Location location = locate(index);
    return m_blocks[location.block].records[location.offset];
}

const ResultsStore::RowRecord& ResultsStore::record(std::size_t index) const
{
    const Location location = locate(index);
    return m_blocks[location.block].records[location.offset];
}

ResultsStore::Row ResultsStore::row(std::size_t index) const
{
    return rowOf(record(index));
}

std::size_t ResultsStore::copyRows(std::size_t first, std::size_t last, char*& out, char* outEnd,
                                   const char* separator, std::size_t separatorSize) const
{
    if (last > m_size)
        throw IndexOutOfBoundsFailure();
    if (first >= last)
        return first;
    // Everything the loop needs sits in locals: the stores through char* below would otherwise
    // make the compiler read the members again for every row.
    char* const* const slots = m_arena.slotTable();
    const int shift = m_arena.shift();
    const std::uint64_t mask = m_arena.mask();
    const std::uint32_t escape = m_limits.sizeEscape;
    char separatorBytes[16];
    std::memcpy(separatorBytes, separator, 16);
    char* write = out;
    std::uint32_t pathIndex = kNoPath;
    std::string_view pathText;

    const Location start = locate(first);
    std::size_t row = first;
    for (std::size_t blockIndex = start.block; row < last; ++blockIndex) {
        const RecordBlock& block = m_blocks[blockIndex];
        const RowRecord* record = block.records + (blockIndex == start.block ? start.offset : 0);
        const RowRecord* const end = block.records + block.count;

        // A run of words is the rows already, one space between two of them: each space becomes
        // the separator in one pass over the run, and the last row gets its separator after it.
        if (block.run && (separatorSize == 1 || separatorSize == 2)) {
            const std::size_t count = std::min(static_cast<std::size_t>(end - record), last - row);
            const RowRecord& lastRecord = record[count - 1];
            const std::uint64_t from = positionOf(*record);
            const std::uint64_t to = positionOf(lastRecord) + (lastRecord.sizeAndFlags & kSizeMask);
            const auto textSize = static_cast<std::size_t>(to - from);
            const std::size_t outSize = textSize + (count - 1) * (separatorSize - 1) + separatorSize;
            if (outSize <= static_cast<std::size_t>(outEnd - write)) {
                const char* runText = slots[from >> shift] + (from & mask);
                write = SpacesToSeparators(runText, textSize, separatorBytes, separatorSize, write);
                std::memcpy(write, separatorBytes, 16);
                write += separatorSize;
                row += count;
                continue;
            }
        }

        for (; record != end && row < last; ++record, ++row) {
            // Records and characters are read front to back but the hardware's prefetcher stops at
            // every page boundary; asking for the bytes a few rows ahead keeps both streams
            // flowing (a quarter less time for a long list). A prefetch never faults, so reaching
            // past a block's end is harmless.
            __builtin_prefetch(reinterpret_cast<const char*>(record) + 1536);
            const std::uint64_t position = positionOf(*record);
            const char* text = slots[position >> shift] + (position & mask);
            __builtin_prefetch(text + 1024);
            std::size_t size = record->sizeAndFlags & kSizeMask;
            if (size == escape) {
                std::uint64_t fullSize = 0;
                std::memcpy(&fullSize, text, kSizeHeader);
                text += kSizeHeader;
                size = static_cast<std::size_t>(fullSize);
            }
            const std::uint32_t rowPath = record->positionHighAndPath >> 8;
            if (rowPath != pathIndex) {
                pathIndex = rowPath;
                pathText = path(rowPath);
            }
            const std::size_t prefix = rowPath == kNoPath ? 0 : pathText.size() + 1;
            if (prefix + size + separatorSize > static_cast<std::size_t>(outEnd - write)) {
                out = write;
                return row;
            }
            if (prefix != 0) {
                std::memcpy(write, pathText.data(), pathText.size());
                write[pathText.size()] = ' ';
                write += prefix;
            }
            // Short texts move as one fixed 16-byte block; the arena and out keep spare bytes for it.
            if (size <= 16)
                std::memcpy(write, text, 16);
            else
                std::memcpy(write, text, size);
            write += size;
            std::memcpy(write, separatorBytes, 16);
            write += separatorSize;
        }
    }
    out = write;
    return row;
}

bool ResultsStore::isChecked(std::size_t index) const
{
    return (record(index).sizeAndFlags & kCheckedBit) != 0;
}

void ResultsStore::setChecked(std::size_t index, bool checked)
{
    RowRecord& stored = record(index);
    const bool was = (stored.sizeAndFlags & kCheckedBit) != 0;
    if (was == checked)
        return;
    stored.sizeAndFlags ^= kCheckedBit;
    if (checked)
        ++m_checkedCount;
    else
        --m_checkedCount;
}

void ResultsStore::remove(std::size_t index)
{
    const Location location = locate(index);
    RecordBlock& block = m_blocks[location.block];
    if ((block.records[location.offset].sizeAndFlags & kCheckedBit) != 0)
        --m_checkedCount;
    std::memmove(&block.records[location.offset], &block.records[location.offset + 1],
                 (block.count - location.offset - 1) * sizeof(RowRecord));
    --block.count;
    --m_size;
    block.run = false;
    for (std::size_t i = location.block + 1; i < m_starts.size(); ++i)
        --m_starts[i];
    if (block.count == 0) {
        // No block stays empty, so block starts rise strictly and the search stays exact.
        m_blocks.erase(m_blocks.begin() + static_cast<std::ptrdiff_t>(location.block));
        m_starts.erase(m_starts.begin() + static_cast<std::ptrdiff_t>(location.block));
        m_hint = 0;
    }
}

void ResultsStore::clear() noexcept
{
    decltype(m_blocks)().swap(m_blocks);
    decltype(m_recordSlabs)().swap(m_recordSlabs);
    m_slabLeft = 0;
    decltype(m_starts)().swap(m_starts);
    decltype(m_paths)().swap(m_paths);
    m_arena.clear();
    m_size = 0;
    m_checkedCount = 0;
    m_wordBytes = 0;
    m_hint = 0;
}

std::size_t ResultsStore::memoryBytes() const noexcept
{
    std::size_t slabs = 0;
    for (const platform::MemoryBlock& slab : m_recordSlabs)
        slabs += slab.size();
    return m_arena.memoryBytes() + slabs + m_recordSlabs.capacity() * sizeof(platform::MemoryBlock) +
           m_blocks.capacity() * sizeof(RecordBlock) + m_starts.capacity() * sizeof(std::size_t) +
           m_paths.capacity() * sizeof(PathEntry);
}

} // namespace cindervale::results
