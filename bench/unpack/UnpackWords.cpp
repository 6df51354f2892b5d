// cindervale-unpack-words [--no-inference] FILE...: the words RecoverWorkbookWords finds in each file, one
// per line (LF), files one after another, so that scripts can compare them with a workbook's cells and time
// the reader on its own. A file that cannot be read is reported on stderr and makes the exit status 1; the
// other files are still read. --no-inference: bytes past a hole that cannot be decoded are not inferred (to
// measure what the inference adds).
#include "ReadFileText.h"
#include "RecoverWorkbookWords.h"

#include <cstdio>
#include <exception>
#include <string_view>

int main(int argc, char** argv)
{
    int first = 1;
    cindervale::unpack::UnpackBounds bounds;
    if (argc > 1 && std::string_view(argv[1]) == "--no-inference") {
        bounds.inferPastHoles = false;
        ++first;
    }
    if (argc <= first) {
        std::fputs("usage: cindervale-unpack-words [--no-inference] FILE...\n", stderr);
        return 2;
    }
    int status = 0;
    for (int i = first; i < argc; ++i) {
        try {
            const cindervale::RecoveredWords words =
                *cindervale::unpack::RecoverWorkbookWords(cindervale::ReadFileBytes(argv[i]), bounds);
            words.forEachWord([](std::string_view word) {
                std::fwrite(word.data(), 1, word.size(), stdout);
                std::fputc('\n', stdout);
            });
        } catch (const std::exception& failure) {
            std::fprintf(stderr, "cindervale-unpack-words: %s: %s\n", argv[i], failure.what());
            status = 1;
        }
    }
    if (std::fflush(stdout) != 0) {
        std::fputs("cindervale-unpack-words: cannot write the words\n", stderr);
        return 1;
    }
    return status;
}
