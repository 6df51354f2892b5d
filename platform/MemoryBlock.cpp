#include "MemoryBlock.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <sys/mman.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace cindervale::platform {

namespace {

std::size_t PageBytes() noexcept
{
    static const std::size_t page = [] {
        const long size = ::sysconf(_SC_PAGESIZE);
        return size > 0 ? static_cast<std::size_t>(size) : std::size_t{4096};
    }();
    return page;
}

constexpr std::size_t kLargePage = MemoryBlock::kLargeBytes;
constexpr std::size_t kStop = SIZE_MAX;

std::size_t RoundUp(std::size_t size, std::size_t unit) noexcept
{
    return (size + unit - 1) / unit * unit;
}

} // namespace

MemoryBlock::MemoryBlock(MemoryBlock&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)),
      m_mapped(std::exchange(other.m_mapped, 0))
{}

MemoryBlock& MemoryBlock::operator=(MemoryBlock&& other) noexcept
{
    if (this != &other) {
        reset();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_mapped = std::exchange(other.m_mapped, 0);
    }
    return *this;
}

MemoryBlock MemoryBlock::Heap(std::size_t size)
{
    MemoryBlock block;
    // Through operator new, so that a program's own allocation rules apply to it too; the form
    // that answers null, as the C library does, so that a checked build's allocator does too.
    void* const storage = ::operator new(size, std::nothrow);
    if (storage == nullptr)
        throw std::bad_alloc();
    block.m_data = static_cast<unsigned char*>(storage);
    block.m_size = size;
    return block;
}

MemoryBlock MemoryBlock::Large(std::size_t size)
{
    if (size < kLargeBytes)
        return Heap(size);
    // Huge pages need an aligned start, and the filler works in steps of one: map one alignment
    // more and give back the ends.
    const std::size_t bytes = RoundUp(size, PageBytes());
    if (bytes < size || bytes > SIZE_MAX - kLargeBytes)
        throw std::bad_alloc();
    const std::size_t span = bytes + kLargeBytes;
    void* mapped = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    auto* const base = static_cast<unsigned char*>(mapped);
    const auto address = reinterpret_cast<std::uintptr_t>(base);
    unsigned char* const start = base + (RoundUp(address, kLargeBytes) - address);
    if (start != base)
        ::munmap(base, static_cast<std::size_t>(start - base));
    const std::size_t after = span - static_cast<std::size_t>(start - base) - bytes;
    if (after != 0)
        ::munmap(start + bytes, after);
    // No MADV_HUGEPAGE: asked for here, the system's clearing of a fresh huge page now and then
    // stalled a run for most of a second on a shared machine, and with the pages made on a second
    // thread (PageFiller) small pages cost the writer about as little. Where the system uses huge
    // pages for every mapping, the aligned start lets it.
    MemoryBlock block;
    block.m_data = start;
    block.m_size = bytes;
    block.m_mapped = bytes;
    return block;
}

void MemoryBlock::shrink(std::size_t keep) noexcept
{
    if (m_mapped == 0 || keep >= m_mapped)
        return;
    const std::size_t kept = RoundUp(keep == 0 ? 1 : keep, PageBytes());
    if (kept < m_mapped) {
        ::munmap(m_data + kept, m_mapped - kept);
        m_mapped = kept;
        m_size = kept;
    }
}

void MemoryBlock::reset() noexcept
{
    if (m_data != nullptr) {
        if (m_mapped != 0)
            ::munmap(m_data, m_mapped);
        else
            ::operator delete(m_data);
    }
    m_data = nullptr;
    m_size = 0;
    m_mapped = 0;
}

PageFiller::PageFiller(const MemoryBlock& block, std::size_t offset)
{
    if (!block.ownPages() || offset >= block.size())
        return;
    m_data = block.data();
    m_size = block.size();
    m_filled = offset / kLargePage * kLargePage;
    m_end.store(offset, std::memory_order_relaxed);
    try {
        m_thread = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        // No thread to be had: the writer makes the pages itself, as it always could.
    }
}

PageFiller::~PageFiller()
{
    if (!m_thread.joinable())
        return;
    m_end.store(kStop, std::memory_order_release);
    m_end.notify_one();
    m_thread.join();
}

void PageFiller::fillTo(std::size_t end) noexcept
{
    if (!m_thread.joinable())
        return;
    end = std::min(end, m_size);
    std::size_t current = m_end.load(std::memory_order_relaxed);
    if (end > current && current != kStop) {
        m_end.store(end, std::memory_order_release);
        m_end.notify_one();
    }
}

void PageFiller::run() noexcept
{
    for (;;) {
        std::size_t end = m_end.load(std::memory_order_acquire);
        while (end != kStop && m_filled >= end) {
            m_end.wait(end, std::memory_order_acquire);
            end = m_end.load(std::memory_order_acquire);
        }
        if (end == kStop)
            return;
        // One large page at a time, so a stop never waits long.
        const std::size_t step = std::min(kLargePage, m_size - m_filled);
        if (::madvise(m_data + m_filled, step, MADV_POPULATE_WRITE) != 0)
            return; // a system without it: the writer makes the pages itself, as it always could
        m_filled += step;
    }
}

} // namespace cindervale::platform
