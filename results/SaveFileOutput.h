#pragma once

#include "OutputFile.h"
#include "ReplacingFile.h"

#include <QString>

#include <string>

namespace cindervale::results {

// An OutputFile that replaces its target only when complete (see platform::ReplacingFile).
class SaveFileOutput final : public OutputFile
{
public:
    // Creates the temporary file; throws the Failure for a target that cannot be written.
    static std::unique_ptr<OutputFile> open(const QString& path);

    explicit SaveFileOutput(const std::string& target) : m_file(target) {}

    void write(const char* data, std::size_t size) override { m_file.write(data, size); }
    void commit() override { m_file.commit(); }

private:
    platform::ReplacingFile m_file;
};

} // namespace cindervale::results
