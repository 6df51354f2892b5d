#pragma once

#include <atomic>
#include <cstddef>
#include <thread>

namespace cindervale::platform {

// One block of memory with one owner: from the heap, or for a large block whole pages of its
// own, which can be made ahead of the writing (PageFiller) and given back in part (shrink). A
// large block starts on a huge-page boundary.
class MemoryBlock
{
public:
    // Large blocks start at this size.
    static constexpr std::size_t kLargeBytes = std::size_t{2} << 20;

    MemoryBlock() = default; // no memory
    ~MemoryBlock() { reset(); }
    MemoryBlock(MemoryBlock&& other) noexcept;
    MemoryBlock& operator=(MemoryBlock&& other) noexcept;
    MemoryBlock(const MemoryBlock&) = delete;
    MemoryBlock& operator=(const MemoryBlock&) = delete;

    // At least size bytes, uninitialised, from the heap. Throws std::bad_alloc.
    static MemoryBlock Heap(std::size_t size);
    // At least size bytes: pages of their own (size rounded up to whole pages) from kLargeBytes
    // on, else from the heap. Pages never written are never made. Throws std::bad_alloc.
    static MemoryBlock Large(std::size_t size);

    unsigned char* data() const noexcept { return m_data; }
    // The bytes usable, at least what was asked for.
    std::size_t size() const noexcept { return m_size; }

    // True for pages of its own, which shrink() can give back.
    bool ownPages() const noexcept { return m_mapped != 0; }

    // Gives the whole pages past the first keep bytes back to the system; size() shrinks to
    // match. A heap block stays as it is.
    void shrink(std::size_t keep) noexcept;

    void reset() noexcept;

private:
    unsigned char* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_mapped = 0; // bytes mapped at m_data; 0 for a heap block
};

// Makes the pages of a part of a block of own pages on a thread of its own, front to back, up to
// where the writer asks for, a little ahead of it: making a fresh page (the system clears it)
// costs about as much as writing it, and on a second processor that part runs beside the writing.
// A block from the heap gets no thread. The block must outlive the filler.
class PageFiller
{
public:
    // Fills from offset on; the first call of fillTo() gives the end.
    PageFiller(const MemoryBlock& block, std::size_t offset);
    // Stops at the next large page and waits for the thread.
    ~PageFiller();
    PageFiller(const PageFiller&) = delete;
    PageFiller& operator=(const PageFiller&) = delete;

    // The writer needs the pages up to end (an offset in the block) soon.
    void fillTo(std::size_t end) noexcept;

private:
    void run() noexcept;

    unsigned char* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_filled = 0;          // the thread's own
    std::atomic<std::size_t> m_end{0}; // where to fill to; past m_size it means stop
    std::thread m_thread;
};

} // namespace cindervale::platform
