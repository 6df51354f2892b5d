#pragma once

#include "MemoryBlock.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

// The low level of reading a file whole: the runtime's numbered file table, an open that lets
// others read but keeps cooperating writers out, and one read of every byte into one buffer.
namespace cindervale::platform {

// A number of the runtime's file table, held from the moment it is taken until it is released
// (by destruction or reset). Numbers 1-255 form the normal range, 256-511 the upper range; a
// number is free while nothing holds it. The table is process-wide and meant for one thread.
class FileNumber
{
public:
    static constexpr int kNormalFirst = 1;
    static constexpr int kNormalLast = 255;
    static constexpr int kUpperFirst = 256;
    static constexpr int kUpperLast = 511;

    FileNumber() = default; // holds no number (0)
    ~FileNumber() { reset(); }
    FileNumber(FileNumber&& other) noexcept : m_value(other.m_value) { other.m_value = 0; }
    FileNumber& operator=(FileNumber&& other) noexcept;
    FileNumber(const FileNumber&) = delete;
    FileNumber& operator=(const FileNumber&) = delete;

    // The lowest free number of the normal range. Throws Failure 67 "Too many files" when
    // every one of them is held.
    static FileNumber TakeNormal();
    // The lowest free number of the upper range. Throws Failure 67 when every one is held.
    static FileNumber TakeUpper();

    int value() const noexcept { return m_value; }
    bool held() const noexcept { return m_value != 0; }
    void reset() noexcept;

private:
    explicit FileNumber(int value) : m_value(value) {}
    static FileNumber Take(int first, int last);

    int m_value = 0;
};

// The bytes of one file: uninitialised storage of the file's size, owned and movable. Pages
// that are never written are never made.
class FileBuffer
{
public:
    FileBuffer() = default;

    // Storage for size bytes. Throws Failure 7 "Out of memory" when it cannot be had.
    static FileBuffer Allocate(std::uint64_t size);
    // The same, in pages of its own when large (MemoryBlock::Large), for a buffer whose start
    // may later become the storage of something else (release()).
    static FileBuffer AllocateLarge(std::uint64_t size);

    unsigned char* data() noexcept { return m_block.data(); }
    const unsigned char* data() const noexcept { return m_block.data(); }
    std::size_t size() const noexcept { return m_size; }
    bool empty() const noexcept { return m_size == 0; }

    // Forgets the bytes past newSize (never grows); the storage stays as it is.
    void shrink(std::size_t newSize) noexcept
    {
        if (newSize < m_size)
            m_size = newSize;
    }

    // The storage, at least size() bytes.
    const MemoryBlock& storage() const noexcept { return m_block; }

    // Hands the storage over whole (at least size() bytes); the buffer is then empty.
    MemoryBlock release() noexcept
    {
        m_size = 0;
        return std::move(m_block);
    }

private:
    static FileBuffer Make(std::uint64_t size, bool large);

    MemoryBlock m_block;
    std::size_t m_size = 0;
};

// Reads from the open descriptor fd into dest, up to count bytes; fewer only at the end of what it
// reads. Throws the errno mapping when a read fails.
std::size_t ReadUpTo(int fd, unsigned char* dest, std::size_t count);

// One file opened for reading raw bytes, closed when the reader goes away. While it is open
// the reader holds a shared advisory lock: other readers go on, a program that holds the file
// locked exclusively (as a writer does) makes the open fail with 70 "Permission denied".
// Every failure is a Failure with the runtime's number (errno is mapped in one place).
class FileReader
{
public:
    // Opens an existing file read-only. Throws Failure: the errno mapping (53, 70, ...), 70
    // when the file is locked exclusively, 75 for a folder.
    explicit FileReader(const std::string& path);
    ~FileReader() { close(); }
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    bool isOpen() const noexcept { return m_fd >= 0; }

    // The file's length in bytes when it was opened, 64-bit.
    std::uint64_t size() const noexcept { return m_size; }

    // Reads the whole file from its first byte into one buffer of its size. A file that shrank
    // since it was sized gives the bytes that are there. Throws Failure 7 when the buffer
    // cannot be made, or the errno mapping when the read fails.
    FileBuffer readAll();

    // Reads the next bytes of the file into dest, up to count of them; fewer only at the end of
    // the file. Returns how many came. Throws the errno mapping when the read fails.
    std::size_t readSome(unsigned char* dest, std::size_t count);

    // The next read starts again at the file's first byte. Throws the errno mapping.
    void rewind();

    // Closes the file (and so drops the lock). Safe to call again.
    void close() noexcept;

private:
    int m_fd = -1;
    std::uint64_t m_size = 0;
};

} // namespace cindervale::platform
