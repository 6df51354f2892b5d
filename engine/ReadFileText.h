#pragma once

#include "FileReader.h"

#include <cstddef>
#include <functional>
#include <span>
#include <string>

namespace cindervale {

// The reading steps of ReadFileText around a read of the caller's own: takes a file number
// (from the upper range when the normal one is exhausted), queries the path's attributes (53,
// or 76 for a missing folder, before anything is opened), opens and locks the file; for a file
// of length 0 it closes the file and returns false; otherwise read(file) runs and the file is
// closed. Every failure, read's own included, closes the file and reaches the caller with all
// five fields unchanged (std::bad_alloc as 7 "Out of memory").
bool ReadFileSteps(const std::string& path, const std::function<void(platform::FileReader&)>& read);

// The reading half of ReadFileText: ReadFileSteps with one read of the whole file into one
// buffer of its size. An empty file gives an empty buffer.
platform::FileBuffer ReadFileBytes(const std::string& path);

// The conversion half: a UTF-16 text when the bytes are at least 4, even in number and start
// with a byte-order mark (FF FE little-endian, FE FF big-endian; the mark is dropped),
// otherwise Windows-1252, one byte one character (U+0000 kept). Units are not validated.
std::u16string ConvertFileBytes(std::span<const unsigned char> bytes);

// One file's content as text. Throws Failure as ReadFileBytes does, and 7 "Out of memory"
// when the text cannot be made.
std::u16string ReadFileText(std::string path);

} // namespace cindervale
