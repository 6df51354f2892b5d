// cindervale-unpack-words FILE...: the words RecoverWorkbookWords finds in each file, one per
// line (LF), files one after another, so that scripts can compare them with a workbook's cells
// and time the reader on its own. A file that cannot be read is reported on stderr and makes the
// exit status 1; the other files are still read.
#include "RecoverWorkbookWords.h"

#include <cstdio>
#include <exception>
#include <string_view>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs("usage: cindervale-unpack-words FILE...\n", stderr);
        return 2;
    }
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        try {
            const cindervale::RecoveredWords words = cindervale::unpack::RecoverWorkbookWords(argv[i]);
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
