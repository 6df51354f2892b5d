#include "ResourceFolder.h"

#include "FileSystem.h"

#include <filesystem>

namespace cindervale {

namespace {

bool HoldsResources(const std::string& folder)
{
    for (const char* name : {"HAND-M.CUR", "drag.ico", "x/o.cjs", "Samples"}) {
        if (platform::AttributesOf(folder + "/" + name) >= 0)
            return true;
    }
    return false;
}

} // namespace

std::string ResourceFolder(const std::string& programFolder, const std::string& dataFromProgram)
{
    if (HoldsResources(programFolder) || dataFromProgram.empty())
        return programFolder;
    // Joined by the names alone: the program's folder is already free of links, and so a data
    // folder shown to the user (the samples' folder) reads /usr/share/cindervale, not /usr/bin/..
    std::string data = (std::filesystem::path(programFolder) / dataFromProgram).lexically_normal().string();
    while (data.size() > 1 && data.back() == '/')
        data.pop_back();
    return platform::IsDirectory(data) ? data : programFolder;
}

} // namespace cindervale
