#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace cindervale::platform {

// A file without a name in the temporary folder, for bytes too many to hold in memory: written,
// then read back from its start. Having no name from the start, it leaves nothing behind however
// the program ends.
class SpoolFile
{
public:
    // Creates it in Folder(). Throws the Failure: 76 for a missing folder, 70 for one that takes
    // no new file, the errno mapping otherwise.
    SpoolFile();
    ~SpoolFile();
    SpoolFile(const SpoolFile&) = delete;
    SpoolFile& operator=(const SpoolFile&) = delete;

    // The temporary folder: $TMPDIR when set and not empty, else /tmp.
    static std::string Folder();

    // Appends every byte or throws the Failure (61 for a full disk, ...).
    void write(const unsigned char* data, std::size_t size);
    // Reading starts again at the first byte; what was written stays.
    void rewind();
    // Reads up to count bytes from where reading stands; fewer only at the end. Throws the Failure.
    std::size_t read(unsigned char* dest, std::size_t count);
    // The bytes written.
    std::uint64_t size() const noexcept { return m_size; }

private:
    int m_fd = -1;
    std::uint64_t m_size = 0;
};

} // namespace cindervale::platform
