// Times the folder walk and its listing with "*.*" on a generated tree of 100,000 files in 5,000
// folders, six levels deep (hidden files, "~" files and a folder link back to the root among
// them), against `find ROOT -type f`, and checks that the walk lists exactly the expected files,
// each once. The bar: at most twice find's wall time.

#include "AddFolder.h"
#include "FolderFiles.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using cindervale::ErrorReporter;
using namespace cindervale::filelist;

// The 5,000 folders below the root plus the root make 5,001; BuildTree exits if its count differs.
constexpr int kFolders = 5000;
constexpr int kFiles = 100000;
// Timed rounds after the warm-up pass; with seven, the median is the fourth value.
constexpr int kRounds = 7;
// Folders per level below the root, six levels, 5,000 in all.
constexpr int kLevelSizes[] = {4, 16, 64, 256, 1024, 3636};

// Counts reports; main fails unless the count stays 0.
class PrintingReporter : public ErrorReporter
{
public:
    void showReport(const std::string& text) override
    {
        ++reports;
        std::fprintf(stderr, "report: %s\n", text.c_str());
    }
    int reports = 0;
};

// Creates an empty file or truncates one; 0444 makes it read-only. Any failure ends the run with
// status 1.
void Touch(const std::string& path, mode_t mode = 0644)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
    ::close(fd);
}

// mkdir fails on an existing path, so the tree needs a fresh root, which mkdtemp supplies.
void MakeFolder(const std::string& path)
{
    if (::mkdir(path.c_str(), 0755) != 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
}

// Builds the tree; returns the paths the walk must list.
std::set<std::string> BuildTree(const std::string& root)
{
    // folders gathers the root and every folder in creation order; level holds only the previous
    // level's folders.
    std::vector<std::string> folders{root};
    std::vector<std::string> level{root};
    for (const int size : kLevelSizes) {
        std::vector<std::string> next;
        const int parents = static_cast<int>(level.size());
        for (int i = 0; i < size; ++i) {
            // Spread evenly; earlier parents take the remainder.
            const std::string& parent = level[static_cast<std::size_t>(i % parents)];
            // For 3,636 folders under 1,024 parents, i % 1024 picks the parent and i / 1024 the
            // name: parents 0 to 563 get d0 to d3, the rest d0 to d2.
            const std::string folder = parent + "/d" + std::to_string(i / parents);
            MakeFolder(folder);
            next.push_back(folder);
        }
        folders.insert(folders.end(), next.begin(), next.end());
        level = std::move(next);
    }
    if (folders.size() != kFolders + 1) {
        std::fprintf(stderr, "tree has %zu folders\n", folders.size());
        std::exit(1);
    }

    std::set<std::string> expected;
    int made = 0;
    // 100,000 / 5,001 is 19 with 4,981 left over, so the first 4,981 folders get 20 files and the
    // last 20 get 19.
    const int perFolder = kFiles / static_cast<int>(folders.size());
    int extra = kFiles - perFolder * static_cast<int>(folders.size());
    for (std::size_t f = 0; f < folders.size(); ++f) {
        const int count = perFolder + (extra-- > 0 ? 1 : 0);
        for (int i = 0; i < count; ++i) {
            std::string path;
            // Every folder has at least 19 files, so i = 0, 1 and 2 occur in each; two files per
            // folder are left out, so 89,998 paths are expected.
            if (i == 0) {
                path = folders[f] + "/~lock.xlsx"; // skipped: begins with "~"
                Touch(path);
            } else if (i == 1) {
                path = folders[f] + "/.hidden"; // skipped: hidden + archive only
                Touch(path);
            } else if (i == 2 && f % 10 == 0) {
                path = folders[f] + "/.readonly"; // kept: hidden but also read-only
                Touch(path, 0444);
                expected.insert(path);
            } else {
                path = folders[f] + "/Book" + std::to_string(i) + (i % 3 == 0 ? ".xls" : ".xlsx");
                Touch(path);
                expected.insert(path);
            }
            ++made;
        }
    }
    if (made != kFiles) {
        std::fprintf(stderr, "tree has %d files\n", made);
        std::exit(1);
    }
    // A folder link back to the root, three levels down.
    const std::string link = folders[1 + 4 + 16] + "/back-to-root";
    // No path through the link is in the expected set, so a walk that followed it would list files
    // under other paths and fail the exact check.
    if (::symlink(root.c_str(), link.c_str()) != 0) {
        std::perror(link.c_str());
        std::exit(1);
    }
    return expected;
}

std::vector<std::string> WalkAndList(const std::string& root, PrintingReporter& reporter, long& eventPasses,
                                     Clock::duration* walkTime = nullptr)
{
    // walkTime covers only GetSubDirectories2016; main takes the listing's share as the
    // difference.
    const auto start = Clock::now();
    WalkContext context(reporter, [&eventPasses] { ++eventPasses; });
    std::vector<std::string> folders{root + "/"};
    // The same vector, starting as the root with a trailing slash, goes through the walk and then
    // to the listing, which lists whatever the walk left in it.
    GetSubDirectories2016(folders, true, context);
    if (walkTime != nullptr)
        *walkTime = Clock::now() - start;
    std::vector<std::string> rows;
    rows.reserve(kFiles);
    ListFilesInFolders(folders, kAllFilesPattern,
                       [&rows](std::string path) { rows.push_back(std::move(path)); });
    return rows;
}

// Runs find and reads all it prints (our walk keeps its rows too); returns the lines it printed.
long RunFind(const std::string& root)
{
    int pipeEnds[2];
    // Close-on-exec keeps find from inheriting the read end; the dup2 copy on its standard output
    // stays open in find.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    std::string program = "find", typeFlag = "-type", typeValue = "f", rootArgument = root;
    char* argv[] = {program.data(), rootArgument.data(), typeFlag.data(), typeValue.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "find", &actions, nullptr, argv, environ) != 0) {
        std::perror("find");
        std::exit(1);
    }
    // The parent's write end, closed next, must go too, or read would never see end of file after
    // find exits.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    std::string output;
    char buffer[65536];
    ssize_t length = 0;
    while ((length = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0)
        output.append(buffer, static_cast<std::size_t>(length));
    ::close(pipeEnds[0]);
    // waitpid reaps find; its exit status is not looked at.
    int status = 0;
    ::waitpid(pid, &status, 0);
    return static_cast<long>(std::count(output.begin(), output.end(), '\n'));
}

double Milliseconds(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    // With 7 values this is the fourth smallest; an even count would give the upper of the two
    // middle values.
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    // The first argument chooses where the tree is built; otherwise the system's temporary folder.
    const std::filesystem::path base =
        argc > 1 ? std::filesystem::path(argv[1]) : std::filesystem::temp_directory_path();
    std::string root = (base / "cindervale-bench-walk-XXXXXX").string();
    // mkdtemp replaces XXXXXX in root's own buffer, so root then names the made folder.
    if (::mkdtemp(root.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }

    const auto buildStart = Clock::now();
    const std::set<std::string> expected = BuildTree(root);
    std::printf("tree: %d files in %d folders, 6 levels, built in %.0f ms at %s\n", kFiles, kFolders,
                Milliseconds(Clock::now() - buildStart), root.c_str());

    PrintingReporter reporter;
    long eventPasses = 0;
    // Warm the caches for both sides, and check the walk's result.
    const std::vector<std::string> rows = WalkAndList(root, reporter, eventPasses);
    const long findLines = RunFind(root);
    const std::set<std::string> unique(rows.begin(), rows.end());
    // exact compares distinct paths with the expected set; once holds when the set is as large as
    // the row list, so no row repeats.
    const bool exact = unique == expected;
    const bool once = unique.size() == rows.size();
    std::printf("walk lists %zu rows (%zu distinct), expected %zu: %s; no file twice: %s; reports: %d\n",
                rows.size(), unique.size(), expected.size(),
                exact ? "exactly the expected files" : "MISMATCH", once ? "yes" : "NO", reporter.reports);
    std::printf("find -type f prints %ld lines (it keeps the hidden and \"~\" files)\n", findLines);

    std::vector<double> walkTimes;
    std::vector<double> folderWalkTimes;
    std::vector<double> findTimes;
    for (int round = 0; round < kRounds; ++round) {
        auto start = Clock::now();
        Clock::duration folderWalk{};
        const std::vector<std::string> timed = WalkAndList(root, reporter, eventPasses, &folderWalk);
        walkTimes.push_back(Milliseconds(Clock::now() - start));
        folderWalkTimes.push_back(Milliseconds(folderWalk));
        if (timed.size() != rows.size())
            std::printf("round %d listed %zu rows\n", round, timed.size());
        start = Clock::now();
        RunFind(root);
        findTimes.push_back(Milliseconds(Clock::now() - start));
    }
    const double walk = Median(walkTimes);
    const double find = Median(findTimes);
    const double ratio = walk / find;
    std::printf("walk + listing: median %.1f ms (best %.1f) over %d rounds\n", walk,
                *std::min_element(walkTimes.begin(), walkTimes.end()), kRounds);
    std::printf("  of which the folder walk: median %.1f ms, the file listing %.1f ms\n",
                Median(folderWalkTimes), walk - Median(folderWalkTimes));
    std::printf("find -type f:   median %.1f ms (best %.1f)\n", find,
                *std::min_element(findTimes.begin(), findTimes.end()));
    std::printf("ratio: %.2f (bar: at most 2.00) %s\n", ratio, ratio <= 2.0 ? "PASS" : "OVER");

    std::error_code ignored;
    // The error_code overload keeps a failed cleanup from throwing.
    std::filesystem::remove_all(root, ignored);
    // Status 0 needs all four: the exact set, no repeated row, no report and a ratio within 2.
    return exact && once && reporter.reports == 0 && ratio <= 2.0 ? 0 : 1;
}
