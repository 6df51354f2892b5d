#pragma once

#include <QString>

#include <cstddef>
#include <functional>
#include <memory>

namespace cindervale::results {

// A file being saved. Nothing appears under the target's name until commit(): an output
// destroyed without a commit leaves no partial file and any earlier file under that name whole
// (save for a file that must be written in place, see platform::ReplacingFile).
// Writes may come from a thread other than the one that opened the output, one call at a time,
// each finished before the next call of any kind begins.
class OutputFile
{
public:
    virtual ~OutputFile();
    // Writes every byte or throws the Failure (61 for a full disk, ...).
    virtual void write(const char* data, std::size_t size) = 0;
    // Puts the complete file in place of the target; throws the Failure when it cannot.
    virtual void commit() = 0;
};

// Opens an output for a target path; throws the Failure (70, 75, 76, ...) when it cannot.
using OutputFileOpener = std::function<std::unique_ptr<OutputFile>(const QString& path)>;

} // namespace cindervale::results
