// The streaming check for a container on any bytes, taken as a file's content: fed whole and fed
// in pieces whose sizes the bytes themselves choose, it gives one answer; and where it finds no
// signature, neither the zip reader nor the old binary workbook reader recognises a container,
// so that a file it passes by gives the raw scan's words, as the readers would have given.
//
// The seeds are a few small files with signatures at their ends (a BIFF5 BOF among them), a plain
// text file, two small workbooks of the container reader's seeds and an Excel 3.0 worksheet.
#include "ContainerSniff.h"
#include "WordWriter.h"
#include "xls/BiffWords.h"
#include "zip/ZipText.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace cindervale::unpack;
    ContainerSniff whole;
    whole.feed(data, size);

    // Piece sizes from 1 to 16, taken from the bytes in turn.
    ContainerSniff pieces;
    for (std::size_t at = 0, i = 0; at < size; ++i) {
        const std::size_t piece = std::min<std::size_t>(size - at, 1 + (data[i % size] & 15));
        pieces.feed(data + at, piece);
        at += piece;
    }
    if (pieces.found() != whole.found() || pieces.fed() != size) {
        std::fprintf(stderr, "fed whole the check says %d, in pieces %d\n", whole.found(), pieces.found());
        std::abort();
    }
    if (whole.found())
        return 0;
    const std::span<const unsigned char> file(data, size);
    WordWriter zip;
    WordWriter biff;
    if (ReadZipWords(file, zip) || ReadBiffWords(file, biff)) {
        std::fprintf(stderr, "no signature found, yet a reader recognised a container\n");
        std::abort();
    }
    return 0;
}
