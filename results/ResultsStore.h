#pragma once

#include "CharacterArena.h"
#include "Failure.h"
#include "MemoryBlock.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace cindervale::results {

// The list control's failure for a row number that names no row.
inline constexpr int kIndexOutOfBounds = 35600;
Failure IndexOutOfBoundsFailure();

// The rows of the results list, held compactly for lists of many millions of rows: the characters
// sit in a CharacterArena, each row is one 12-byte record, and a file's path is stored once and
// referred to by every row that shows it. Records live in fixed-size blocks with a table of each
// block's first row, so removing a row moves only the tail of one block. Rows count from 0.
class ResultsStore
{
public:
    struct Limits
    {
        std::size_t blockRows = 4096;                  // records per block
        std::size_t chunkBytes = std::size_t(4) << 20; // characters per arena chunk
        std::uint32_t maxPaths = (1u << 24) - 1;       // path indexes a record can hold
        std::uint32_t sizeEscape = (1u << 30) - 1;     // larger texts keep their size beside them
        std::size_t maxRows = 0x7FFFFFFF;              // what a list view can count
    };

    static constexpr std::uint32_t kNoPath = 0;

    // One row as stored. Its text is path + " " + text when pathIndex is not kNoPath, else text.
    struct Row
    {
        std::string_view path; // UTF-8, empty when pathIndex is kNoPath
        std::string_view text; // the word, or the row's whole text when whole (UTF-8 both)
        std::uint32_t pathIndex = kNoPath;
        bool whole = false;
        bool checked = false;
    };

    ResultsStore();
    explicit ResultsStore(const Limits& limits);
    ~ResultsStore();

    ResultsStore(const ResultsStore&) = delete;
    ResultsStore& operator=(const ResultsStore&) = delete;

    // Stores a file's path (UTF-8) once and returns its index; kNoPath when every index is taken
    // (the caller then stores whole rows). The path stored just before is reused, not repeated.
    std::uint32_t addPath(std::string_view utf8);
    std::string_view path(std::uint32_t index) const noexcept
    {
        if (index == kNoPath || index > m_paths.size())
            return {};
        const PathEntry& entry = m_paths[index - 1];
        // Not view(): an empty path keeps its real address too, so copying it never hands memcpy
        // a null pointer.
        return {m_arena.at(entry.position), static_cast<std::size_t>(entry.size)};
    }

    // Appends a row showing the word, after the path pathIndex unless that is kNoPath. A word that
    // is not ASCII is kept as the row's whole text. On failure (bad_alloc, Failure 7) nothing is
    // appended and the store is as before.
    void appendWord(std::string_view word, std::uint32_t pathIndex = kNoPath);

    // Appends one row per word of text, which holds UTF-8 words separated by exactly one space
    // with no space at either end (what recovery yields), each after the path pathIndex unless
    // that is kNoPath. The text is copied in large runs that the rows point into, which is many
    // times faster than a call per word and costs one byte per row for the spaces kept. On
    // failure (bad_alloc, Failure 7) the rows appended before it stay and no later word is added.
    void appendWords(std::string_view text, std::uint32_t pathIndex = kNoPath);

    // The same for a text of the given number of words at the start of storage, which the store
    // may take as the rows' own storage instead of copying the text (a large text in pages of its
    // own: the words then stay where they were read to). Fails as the other does.
    void appendWords(std::string_view text, std::uint64_t words, platform::MemoryBlock& storage,
                     std::uint32_t pathIndex = kNoPath);

    // Appends a row holding path + " " + word as its own text, for when no path index is left.
    void appendJoined(std::string_view path, std::string_view word);

    std::size_t size() const noexcept { return m_size; }
    bool empty() const noexcept { return m_size == 0; }

    // The row at index; throws IndexOutOfBoundsFailure() for an index outside the list. Reading
    // rows in order costs no search.
    Row row(std::size_t index) const;

    // Copies the UTF-8 texts of rows first, first + 1, ... up to but not including last, each
    // followed by the separator (at most 16 bytes, with 16 readable bytes at separator), to out.
    // Stops before a row that would not end by outEnd; out must have 16 writable bytes beyond
    // outEnd. Returns the first row not copied and advances out. Throws IndexOutOfBoundsFailure()
    // when last is beyond the list.
    std::size_t copyRows(std::size_t first, std::size_t last, char*& out, char* outEnd, const char* separator,
                         std::size_t separatorSize) const;

    bool isChecked(std::size_t index) const;
    void setChecked(std::size_t index, bool checked);
    std::size_t checkedCount() const noexcept { return m_checkedCount; }

    // Removes one row; the rows after it move up by one.
    void remove(std::size_t index);

    // Removes every row and path and frees their memory.
    void clear() noexcept;

    // Characters of the words appended since the last clear (paths and separators not counted).
    std::uint64_t wordBytes() const noexcept { return m_wordBytes; }
    // Everything the store has allocated: characters, records, tables.
    std::size_t memoryBytes() const noexcept;
    std::size_t blockCount() const noexcept { return m_blocks.size(); }

private:
    static constexpr std::uint32_t kSizeMask = (1u << 30) - 1;
    static constexpr std::uint32_t kCheckedBit = 1u << 30;
    static constexpr std::uint32_t kWholeBit = 1u << 31;
    static constexpr std::size_t kSizeHeader = sizeof(std::uint64_t);
    static constexpr std::size_t kRecordSlabBytes = platform::MemoryBlock::kLargeBytes;
    static constexpr std::size_t kRecordSlabCutBytes = 4096;
    // Blocks of records of this many bytes are cut from shared slabs: smaller ones are not worth
    // a slab and ones larger than half a slab get their own.
    static constexpr bool SharesSlabs(std::size_t blockBytes) noexcept
    {
        return blockBytes >= kRecordSlabCutBytes && blockBytes <= kRecordSlabBytes / 2;
    }
    // Texts kept in the pages they were read to start at this size.
    static constexpr std::size_t kKeepTextBytes = std::size_t{1} << 20;

    struct RowRecord
    {
        std::uint32_t positionLow;
        std::uint32_t positionHighAndPath; // bits 0-7: position bits 32-39, bits 8-31: path index
        std::uint32_t sizeAndFlags;        // bits 0-29: size, bit 30: checked, bit 31: whole text
    };
    static_assert(sizeof(RowRecord) == 12);

    struct RecordBlock
    {
        RowRecord* records = nullptr; // in m_recordSlabs
        std::size_t count = 0;
        // Every row is a word of one recovered text appended by appendWords, without a path, and
        // the rows' texts follow each other in one chunk with exactly one space between two of
        // them: the saves then turn the whole run into rows at once.
        bool run = false;
    };

    struct PathEntry
    {
        std::uint64_t position = 0;
        std::uint64_t size = 0;
    };

    struct Location
    {
        std::size_t block;
        std::size_t offset;
    };

    static std::uint64_t positionOf(const RowRecord& record) noexcept
    {
        return record.positionLow | (std::uint64_t(record.positionHighAndPath & 0xFF) << 32);
    }

    std::string_view text(const RowRecord& record) const noexcept
    {
        const std::uint64_t position = positionOf(record);
        const std::uint32_t size = record.sizeAndFlags & kSizeMask;
        if (size == m_limits.sizeEscape) {
            std::uint64_t fullSize = 0;
            std::memcpy(&fullSize, m_arena.at(position), kSizeHeader);
            return {m_arena.at(position) + kSizeHeader, static_cast<std::size_t>(fullSize)};
        }
        return m_arena.view(position, size);
    }

    Row rowOf(const RowRecord& record) const noexcept
    {
        Row result;
        result.text = text(record);
        result.pathIndex = record.positionHighAndPath >> 8;
        result.path = path(result.pathIndex);
        result.whole = (record.sizeAndFlags & kWholeBit) != 0;
        result.checked = (record.sizeAndFlags & kCheckedBit) != 0;
        return result;
    }

    Location locate(std::size_t index) const;
    RecordBlock& newBlock();
    const platform::MemoryBlock* reserveRecords(std::uint64_t rows);
    void appendRun(std::uint64_t position, const char* run, std::size_t size, std::uint32_t pathIndex);
    RowRecord& record(std::size_t index);
    const RowRecord& record(std::size_t index) const;
    void appendRecord(std::string_view first, std::string_view second, bool joined, std::uint32_t pathIndex,
                      bool whole);
    Limits m_limits;
    CharacterArena m_arena;
    std::vector<RecordBlock> m_blocks;
    // The records' storage: blocks are cut from slabs of whole pages, whose pages a second
    // thread can make ahead of the writing.
    std::vector<platform::MemoryBlock> m_recordSlabs;
    std::size_t m_slabLeft = 0;        // bytes of the last slab no block has taken
    std::vector<std::size_t> m_starts; // first row of each block
    std::vector<PathEntry> m_paths;    // index 1 is m_paths[0]
    std::size_t m_size = 0;
    std::size_t m_checkedCount = 0;
    std::uint64_t m_wordBytes = 0;
    mutable std::size_t m_hint = 0; // block of the last row looked up
};

} // namespace cindervale::results
