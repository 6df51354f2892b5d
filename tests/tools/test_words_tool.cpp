// cindervale-words, the real built program, run on temporary files: the two output formats and
// their options, the file name beside each word, standard input, the report lines for unreadable
// files and folders, usage errors, --output and the signals that end it.
#include "EngineTestSupport.h"
#include "ToolRun.h"

#include "RecoverFileWords.h"
#include "RecoverWorkbookWords.h"
#include "StepRunner.h"
#include "StreamFileWords.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <grp.h>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#ifndef CINDERVALE_WORDS_BINARY
#error "CINDERVALE_WORDS_BINARY must name the built cindervale-words"
#endif
#ifndef CINDERVALE_UNPACK_DATA
#error "CINDERVALE_UNPACK_DATA must name the unpack fixtures' folder"
#endif
#ifndef CINDERVALE_VERSION
#error "CINDERVALE_VERSION must be the project version"
#endif

namespace cindervale::testing {
namespace {

namespace fs = std::filesystem;

// The rows a save writes of words: each word, then CR LF.
std::string SavedRows(const RecoveredWords& words)
{
    std::string rows;
    words.forEachWord([&](std::string_view word) {
        rows.append(word);
        rows.append("\r\n");
    });
    return rows;
}

// One report line, written out in full: the format is the interface.
std::string Report(const std::string& path, const std::string& description, int number)
{
    return "cindervale-words: " + path + ": " + description + " (error " + std::to_string(number) + ")\n";
}

// A child that has given up root (tests run as root, who may read anything): as "nobody".
bool GiveUpRoot()
{
    if (::geteuid() != 0)
        return true;
    const gid_t nobody = 65534;
    return ::setgroups(0, nullptr) == 0 && ::setgid(nobody) == 0 && ::setuid(65534) == 0;
}

// Whether a child as "nobody" may run program and enter folder: exits 0, or 1 when it cannot.
bool NobodyReaches(const std::string& program, const std::string& folder)
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(GiveUpRoot() && ::access(program.c_str(), X_OK) == 0 && ::access(folder.c_str(), X_OK) == 0
                    ? 0
                    : 1);
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class WordsToolTest : public TempDirTest
{
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        fs::create_directories(dir() / "in");
        fs::create_directories(dir() / "out");
        fs::create_directories(m_captures = dir() / "captures");
    }

    std::string input(const std::string& name, std::string_view content)
    {
        return writeFile("in/" + name, content);
    }

    // A copy of one of the unpack fixtures among the inputs.
    std::string fixture(const std::string& name)
    {
        const fs::path target = dir() / "in" / name;
        fs::copy_file(fs::path(CINDERVALE_UNPACK_DATA) / name, target, fs::copy_options::overwrite_existing);
        return target.string();
    }

    // The program for a child that gives up root: a copy in the test's own folder, as the
    // build's folder may lie where "nobody" cannot go (under /root, in a private temporary
    // folder). The test fails, saying why, when "nobody" cannot reach even that.
    std::string programForNobody(const std::string& cwd)
    {
        const fs::path copy = dir() / "bin" / "cindervale-words";
        if (!fs::exists(copy)) {
            fs::create_directories(copy.parent_path());
            fs::copy_file(CINDERVALE_WORDS_BINARY, copy);
            fs::permissions(copy.parent_path(), fs::perms(0755));
            fs::permissions(copy, fs::perms(0755));
        }
        EXPECT_TRUE(NobodyReaches(copy.string(), cwd))
            << "user nobody cannot run " << copy << " or enter " << cwd
            << ": the temporary folder (TMPDIR) must lie where every user may enter";
        return copy.string();
    }

    // Runs the program with args in folder cwd (the inputs' folder unless given); a non-zero
    // fileSizeLimit caps the size of any file the program writes. Standard input is the file
    // stdinFile, or empty; the child's environment has childEnvironment on top.
    RunResult run(const std::vector<std::string>& args, std::string cwd = {}, rlim_t fileSizeLimit = 0)
    {
        if (cwd.empty())
            cwd = (dir() / "in").string();
        const fs::path outFile = m_captures / "stdout";
        const fs::path errFile = m_captures / "stderr";
        std::vector<char*> argv;
        std::string program = asNobody ? programForNobody(cwd) : CINDERVALE_WORDS_BINARY;
        argv.push_back(program.data());
        std::vector<std::string> copies = args;
        for (std::string& arg : copies)
            argv.push_back(arg.data());
        argv.push_back(nullptr);

        const pid_t child = ::fork();
        if (child == 0) {
            const int in = ::open(stdinFile.empty() ? "/dev/null" : stdinFile.c_str(), O_RDONLY);
            const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0)
                ::_exit(127);
            if ((asNobody && !GiveUpRoot()) || ::chdir(cwd.c_str()) != 0)
                ::_exit(127);
            for (const auto& [name, value] : childEnvironment)
                ::setenv(name.c_str(), value.c_str(), 1);
            if (fileSizeLimit != 0) {
                ::signal(SIGXFSZ, SIG_IGN); // the write then fails with EFBIG instead
                const rlimit limit{fileSizeLimit, fileSizeLimit};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        RunResult result;
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status)) << "the program must end by itself, not by a signal";
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = Slurp(outFile);
        result.err = Slurp(errFile);
        return result;
    }

    // Runs the program with standard input a pipe that cat feeds with file.
    RunResult runPiped(const std::string& file, const std::vector<std::string>& args)
    {
        const fs::path errFile = m_captures / "piped-stderr";
        std::string command;
        for (const auto& [name, value] : childEnvironment)
            command += name + "='" + value + "' ";
        command = "cat '" + file + "' | " + command + "'" CINDERVALE_WORDS_BINARY "'";
        for (const std::string& arg : args)
            command += " '" + arg + "'";
        command += " 2>'" + errFile.string() + "'";
        FILE* pipe = ::popen(command.c_str(), "r");
        EXPECT_NE(pipe, nullptr);
        RunResult result;
        if (pipe == nullptr)
            return result;
        char buffer[65536];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            result.out.append(buffer, got);
        const int status = ::pclose(pipe);
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.err = Slurp(errFile);
        return result;
    }

    std::set<std::string> outFolder() const
    {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir() / "out"))
            names.insert(entry.path().filename().string());
        return names;
    }

    fs::path m_captures;
    std::string stdinFile; // standard input of the next runs; empty for an empty input
    bool asNobody = false; // run without root's right to read everything
    std::vector<std::pair<std::string, std::string>> childEnvironment;
};

TEST_F(WordsToolTest, WritesRowsAsTheTwoSavesDo)
{
    const std::string a = input("a.txt", "alpha, beta!");
    const std::string b = input("b.txt", "  gamma\n");
    const std::string none = input("none.txt", "!!! ,,, ");

    RunResult text = run({a, none, b});
    EXPECT_EQ(text.exitCode, 0);
    EXPECT_EQ(text.out, "alpha\r\nbeta\r\ngamma\r\n");
    EXPECT_EQ(text.err, "");

    RunResult csv = run({"--csv", a, none, b});
    EXPECT_EQ(csv.exitCode, 0);
    EXPECT_EQ(csv.out, "alpha,beta,gamma,\r\n");

    // No rows at all: the text output is empty, the comma-delimited one a bare line end.
    EXPECT_EQ(run({none}).out, "");
    EXPECT_EQ(run({"--csv", none}).out, "\r\n");

    // A file listed twice is processed twice.
    EXPECT_EQ(run({b, b}).out, "gamma\r\ngamma\r\n");
}

// A kernel variant asked for by name that does not exist ends the run with a message rather than
// quietly running another: a test run per variant must test that variant.
TEST_F(WordsToolTest, AnUnknownKernelVariantIsAnError)
{
    const std::string a = input("a.txt", "alpha, beta!");
    const char* const before = std::getenv("CINDERVALE_KERNEL");
    const std::string saved = before != nullptr ? before : "";
    ::setenv("CINDERVALE_KERNEL", "avx9", 1);
    const RunResult result = run({a});
    if (before != nullptr)
        ::setenv("CINDERVALE_KERNEL", saved.c_str(), 1);
    else
        ::unsetenv("CINDERVALE_KERNEL");

    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(
        result.err,
        "CINDERVALE_KERNEL=avx9: no such kernel variant (scalar, sse2, ssse3, avx2, avx512bw, avx512)\n");
}

TEST_F(WordsToolTest, ShowFilenamePutsTheRowAsGivenBeforeEachWord)
{
    fs::create_directories(dir() / "in" / "my folder");
    input("my folder/Q1, final.txt", "Invoice 2021 total");
    const std::string relative = "my folder/Q1, final.txt";
    const std::string absolute = (dir() / "in" / "my folder" / "Q1, final.txt").string();

    EXPECT_EQ(run({"--show-filename", relative}).out,
              relative + " Invoice\r\n" + relative + " 2021\r\n" + relative + " total\r\n");
    // No quoting even when the path holds a comma.
    EXPECT_EQ(run({"--csv", "--show-filename", absolute}).out,
              absolute + " Invoice," + absolute + " 2021," + absolute + " total,\r\n");
}

TEST_F(WordsToolTest, UnreadableFilesAreReportedAndTheRunGoesOn)
{
    const std::string first = input("first.txt", "one");
    const std::string last = input("last.txt", "three");
    const std::string locked = input("locked.xlsx", "hidden words");
    const int writer = ::open(locked.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::flock(writer, LOCK_EX | LOCK_NB), 0);

    const RunResult result = run({first, "missing.txt", "no-folder/book.xls", locked, last});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "one\r\nthree\r\n") << "no row comes from an unreadable file";
    EXPECT_EQ(result.err, Report("missing.txt", "File not found", 53) +
                              Report("no-folder/book.xls", "Path not found", 76) +
                              Report(locked, "Permission denied", 70));
    ::close(writer);
}

TEST_F(WordsToolTest, AFolderStandsForEveryFileInAndBelowIt)
{
    fs::create_directories(dir() / "in" / "tree" / "sub");
    input("tree/b.txt", "bee");
    input("tree/a.xls", "ay");
    input("tree/sub/c.txt", "sea");
    const std::string single = input("single.txt", "one");

    // As a drop lists them: the folder's own files by name, then each folder below it.
    const RunResult result = run({"--show-filename", single, "tree"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, single + " one\r\ntree/a.xls ay\r\ntree/b.txt bee\r\ntree/sub/c.txt sea\r\n");
    EXPECT_EQ(result.err, "");
}

TEST_F(WordsToolTest, UnreadableByPermissionsIsReported)
{
    const std::string secret = input("secret.txt", "words");
    ASSERT_EQ(::chmod(secret.c_str(), 0), 0);
    for (const fs::path& p : {dir(), dir() / "in", m_captures})
        fs::permissions(p, fs::perms(0777));
    asNobody = true; // root reads files whatever their permissions
    const RunResult result = run({secret});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, Report(secret, "Permission denied", 70));
}

TEST_F(WordsToolTest, AnyFileGivesWordsNeverACrash)
{
    std::mt19937 random(99);
    std::string noise(64 * 1024, '\0');
    for (char& c : noise)
        c = static_cast<char>(random());
    const std::vector<std::pair<std::string, std::string>> files = {
        {"empty", ""},
        {"one", "x"},
        {"mark", "\xFF\xFE"},
        {"mark-and-a", std::string("\xFF\xFE"
                                   "A\0",
                                   4)},
        {"big-endian", std::string("\xFE\xFF\0W\0o\0r\0d", 10)},
        {"noise", noise},
    };
    for (const auto& [name, content] : files) {
        SCOPED_TRACE(name);
        const std::string file = input(name, content);
        const RunResult result = run({file});
        EXPECT_EQ(result.exitCode, 0);
        // The rows are the engine's words, each with CR LF.
        std::string expected;
        RecoverFileWords(file).forEachWord([&](std::string_view word) {
            expected.append(word);
            expected.append("\r\n");
        });
        EXPECT_EQ(result.out, expected);
    }
}

TEST_F(WordsToolTest, UsageErrorsAndHelp)
{
    const std::string file = input("f.txt", "word");
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{},
                                               {"--csv"},
                                               {"--bogus", file},
                                               {"-x", file},
                                               {file, "--output"},
                                               {"--output", "", file},
                                               {"--output", "a", "--output", "b", file}}) {
        const RunResult result = run(args);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find("usage: cindervale-words"), std::string::npos) << result.err;
    }
    const RunResult help = run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind("usage: cindervale-words", 0), 0u);
    EXPECT_EQ(help.err, "");
    for (const char* option :
         {"-H, --show-filename", "-u, --unpack", "-c, --csv", "--lf", "-n, --min-length=N",
          "-o, --output=FILE", "--files0-from=F", "-h, --help", "-V, --version", "FILE - is standard input"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;

    const RunResult version = run({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, std::string("cindervale-words (Cindervale) ") + CINDERVALE_VERSION + "\n");
}

TEST_F(WordsToolTest, LineEndsAndMinimumLengthAreOptions)
{
    const std::string file = input("f.txt", "a bb ccc dddd");
    struct Case
    {
        std::vector<std::string> args;
        std::string out;
    };
    const Case cases[] = {
        {{file}, "a\r\nbb\r\nccc\r\ndddd\r\n"},
        {{"--lf", file}, "a\nbb\nccc\ndddd\n"},
        {{"--csv", "--lf", file}, "a,bb,ccc,dddd,\n"},
        {{"-n3", file}, "ccc\r\ndddd\r\n"},
        {{"--min-length=3", "--lf", file}, "ccc\ndddd\n"},
        {{"-cn", "4", file}, "dddd,\r\n"},
        {{"-n", "5", file}, ""},
        {{"-Hn4", "--lf", "f.txt"}, "f.txt dddd\n"},
        {{"-n1", file}, "a\r\nbb\r\nccc\r\ndddd\r\n"},
    };
    for (const Case& c : cases) {
        const RunResult result = run(c.args);
        EXPECT_EQ(result.exitCode, 0) << c.args[0];
        EXPECT_EQ(result.out, c.out) << c.args[0];
        EXPECT_EQ(result.err, "") << c.args[0];
    }
}

TEST_F(WordsToolTest, DashReadsStandardInput)
{
    const std::string words = input("words.txt", "piped, words!");
    const std::string utf16 = input("utf16.txt", std::string("\xFF\xFEW\0o\0r\0d\0", 10));
    const std::string plain = input("plain.txt", "plain");
    for (const std::string& source : {words, utf16}) {
        stdinFile = source;
        EXPECT_EQ(run({"-"}).out, run({source}).out) << source;
    }
    stdinFile = words;
    EXPECT_EQ(run({"-H", plain, "-", plain}).out,
              plain + " plain\r\n- piped\r\n- words\r\n" + plain + " plain\r\n");

    // From a pipe too, read to its end.
    const std::string program = CINDERVALE_WORDS_BINARY;
    const std::string command = "printf 'one two' | " + program + " --csv -";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[64] = {};
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe);
    EXPECT_EQ(::pclose(pipe), 0);
    EXPECT_EQ(std::string(buffer, got), "one,two,\r\n");
}

// Inputs longer than the piece the program reads at a time: from a file given as standard input
// and from a pipe, the rows equal those of the file named, and those the window's read gives.
// A pipe that starts with a mark is the case where the length decides the layout.
TEST_F(WordsToolTest, LargeStandardInputGivesTheRowsOfTheFile)
{
    std::mt19937 random(7);
    std::string text;
    for (std::size_t i = 0; i < 700000; ++i)
        text.push_back("ab 9\xe9-\0"[random() % 7]);
    const std::string ansi = input("ansi.bin", text);
    const std::string even = input("even.bin", "\xFF\xFE" + text);
    const std::string odd = input("odd.bin", "\xFE\xFF" + text + "x");
    const std::string program = CINDERVALE_WORDS_BINARY;
    for (const std::string& file : {ansi, even, odd}) {
        const std::string expected = SavedRows(RecoverFileWords(file));
        EXPECT_EQ(run({file}).out, expected) << file;
        stdinFile = file;
        EXPECT_EQ(run({"-"}).out, expected) << file;
        FILE* pipe = ::popen(("cat '" + file + "' | " + program + " -").c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string piped;
        char buffer[65536];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            piped.append(buffer, got);
        EXPECT_EQ(::pclose(pipe), 0);
        EXPECT_EQ(piped, expected) << file;
    }
}

// The program reading standard input fed from here piece by piece for a while, standard output
// to /dev/null and standard error on a pseudo-terminal or a file; gives what reached standard
// error. Feeding goes on until the progress line shows the text until (when given) or a second
// and a half has passed: a run long enough for the line, with no time asserted.
std::string StandardErrorOfALongRun(const std::vector<std::string>& args, bool terminal,
                                    const fs::path& errFile, const std::string& until)
{
    int feed[2];
    EXPECT_EQ(::pipe(feed), 0);
    int master = -1;
    int slave = -1;
    if (terminal) {
        EXPECT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    }
    std::vector<std::string> copies = args;
    std::string program = CINDERVALE_WORDS_BINARY;
    std::vector<char*> argv{program.data()};
    for (std::string& arg : copies)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        const int out = ::open("/dev/null", O_WRONLY);
        const int err = terminal ? slave : ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || ::dup2(feed[0], 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0)
            ::_exit(127);
        ::close(feed[1]);
        if (terminal)
            ::close(master);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(feed[0]);
    if (terminal)
        ::close(slave);
    std::string shown;
    const auto drain = [&](int waitMs) {
        if (!terminal)
            return false;
        pollfd ready{master, POLLIN, 0};
        char buffer[4096];
        while (::poll(&ready, 1, waitMs) > 0) {
            const ssize_t got = ::read(master, buffer, sizeof buffer);
            if (got <= 0)
                return false; // EIO once the program has ended
            shown.append(buffer, static_cast<std::size_t>(got));
            waitMs = 0;
        }
        return true;
    };
    std::string piece;
    while (piece.size() < (std::size_t{256} << 10))
        piece += "word, other ";
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < 2000; ++round) {
        EXPECT_EQ(::write(feed[1], piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
        drain(20);
        const bool done = !until.empty()
                              ? shown.find(until) != std::string::npos
                              : std::chrono::steady_clock::now() - start > std::chrono::milliseconds(1500);
        if (done)
            break;
    }
    ::close(feed[1]);
    while (drain(5000)) {
    }
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    if (terminal)
        ::close(master);
    return terminal ? shown : Slurp(errFile);
}

// The last thing written to the terminal is the progress line overwritten with spaces.
void ExpectErasedAtTheEnd(const std::string& shown)
{
    const std::size_t lastLine = shown.rfind("cindervale-words: ");
    const std::size_t erase = shown.find('\r', lastLine);
    ASSERT_NE(erase, std::string::npos) << shown;
    std::string erased(erase - lastLine + 2, ' ');
    erased.front() = '\r';
    erased.back() = '\r';
    EXPECT_EQ(shown.substr(erase), erased);
}

TEST_F(WordsToolTest, ProgressLineOnlyOnATerminalAndErasedAtTheEnd)
{
    const fs::path errFile = dir() / "captures" / "progress-err";
    const std::string shown = StandardErrorOfALongRun({"-"}, true, errFile, " words");
    ASSERT_NE(shown.find("cindervale-words: 0 of 1 files, "), std::string::npos) << shown;
    ASSERT_NE(shown.find(" words"), std::string::npos) << shown;
    EXPECT_EQ(shown.find(" %"), std::string::npos) << "a pipe's length is not known: " << shown;
    ExpectErasedAtTheEnd(shown);

    EXPECT_EQ(StandardErrorOfALongRun({"--quiet", "-"}, true, errFile, ""), "");
    EXPECT_EQ(StandardErrorOfALongRun({"-"}, false, errFile, ""), "");
}

// With named files, the line says how far the run is through their bytes; with --unpack too,
// where a file larger than one piece is read twice (the check for a container, then its words).
// The run waits on standard input, a pipe, between two named files: the share of the first.
TEST_F(WordsToolTest, ProgressLineShowsHowFarTheNamedFilesAre)
{
    const fs::path errFile = dir() / "captures" / "progress-err";
    const std::size_t piece = kStreamPiece;
    struct Case
    {
        std::vector<std::string> options;
        std::size_t first;
        std::size_t second;
        std::string share;
    };
    const Case cases[] = {
        {{}, 100 << 10, 200 << 10, ", 33 %"},
        {{"-u"}, 100 << 10, 200 << 10, ", 33 %"},
        {{"--unpack"}, piece + 1, 3 * piece, ", 25 %"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.share);
        std::string text;
        while (text.size() < std::max(c.first, c.second))
            text += "lorem ipsum ";
        const std::string first = input("first.txt", text.substr(0, c.first));
        const std::string second = input("second.txt", text.substr(0, c.second));
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {first, "-", second});
        const std::string shown = StandardErrorOfALongRun(args, true, errFile, c.share);
        EXPECT_NE(shown.find("cindervale-words: 1 of 3 files, "), std::string::npos) << shown;
        EXPECT_NE(shown.find(c.share), std::string::npos) << shown;
        ExpectErasedAtTheEnd(shown);
    }
}

TEST_F(WordsToolTest, ALineBreakInANamedFileIsReportedAndTheRunGoesOn)
{
    const std::string broken = input("line\nbreak.txt", "never read");
    const std::string cr = input("carriage\rreturn.txt", "never read");
    const std::string ok = input("ok.txt", "fine");
    const RunResult result = run({broken, cr, ok});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "fine\r\n");
    const std::string description = "Bad file name: a row cannot hold a line break";
    const std::string folder = (dir() / "in").string();
    EXPECT_EQ(result.err, Report("$'" + folder + "/line\\nbreak.txt'", description, 52) +
                              Report("$'" + folder + "/carriage\\rreturn.txt'", description, 52));
    EXPECT_EQ(result.err.find('\r'), std::string::npos);
}

TEST_F(WordsToolTest, FilesAFolderWalkLeavesOutAreCounted)
{
    fs::create_directories(dir() / "in" / "tree");
    input("tree/a.txt", "kept");
    input("tree/.hidden", "hidden words");
    input("tree/line\nbreak.txt", "never read");
    input("tree/bad\xFF.txt", "never read");
    input("tree/~$lock.txt", "skipped by rule, not counted");
    RunResult result = run({"tree"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "kept\r\n");
    EXPECT_EQ(result.err, "cindervale-words: 3 files left out of folder listings (hidden, or a name that "
                          "cannot be a row)\n");

    // Nothing left out, nothing said.
    fs::create_directories(dir() / "in" / "clean");
    input("clean/a.txt", "kept");
    result = run({"clean"});
    EXPECT_EQ(result.err, "");
}

TEST_F(WordsToolTest, AFolderThatCannotBeListedIsReportedAndTheWalkGoesOn)
{
    // R holds A (no access), a folder whose text is too long to be walked and that cannot be
    // listed, and Z/ZZ, listed after both.
    const std::string longName(120, 'L');
    fs::create_directories(dir() / "in" / "R" / "A");
    fs::create_directories(dir() / "in" / "R" / longName / longName);
    fs::create_directories(dir() / "in" / "R" / "Z" / "ZZ");
    input("R/A/a.txt", "hidden");
    input("R/" + longName + "/" + longName + "/deep.txt", "hidden");
    input("R/Z/ZZ/z.txt", "found");
    input("R/r.txt", "root");
    const fs::path root = dir() / "in" / "R";
    ASSERT_GE(fs::path(root / longName / longName).string().size() + 1, 260u);
    fs::permissions(dir(), fs::perms(0755));
    for (const fs::path& p : {dir() / "in", root, root / longName, root / "Z", root / "Z" / "ZZ"})
        fs::permissions(p, fs::perms(0755));
    for (const fs::path& p : {root / "r.txt", root / "Z" / "ZZ" / "z.txt"})
        fs::permissions(p, fs::perms(0644));
    fs::permissions(root / "A", fs::perms::none);
    fs::permissions(root / longName / longName, fs::perms::none);
    fs::permissions(m_captures, fs::perms(0777));

    asNobody = true;
    const RunResult result = run({root.string()});
    fs::permissions(root / "A", fs::perms(0700));
    fs::permissions(root / longName / longName, fs::perms(0700));
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "root\r\nfound\r\n");
    EXPECT_EQ(result.err, Report((root / "A").string(), "Permission denied", 70) +
                              Report((root / longName / longName).string(), "Permission denied", 70));
}

TEST_F(WordsToolTest, DoubleDashEndsTheOptions)
{
    input("--csv", "dashing name");
    input("-", "lone dash");
    const RunResult result = run({"--", "--csv", "./-"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "dashing\r\nname\r\nlone\r\ndash\r\n") << "text format: --csv was a file";
    // Options may also follow the files.
    EXPECT_EQ(run({"./-", "--csv"}).out, "lone,dash,\r\n");
}

TEST_F(WordsToolTest, OutputFileAppearsWholeOrNotAtAll)
{
    const std::string file = input("words.txt", "red green blue");
    const std::string target = (dir() / "out" / "results").string();

    RunResult result = run({"--csv", "--output", target, file});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(Slurp(target), "red,green,blue,\r\n");

    // An existing file is replaced, keeps its mode, and no temporary file stays behind.
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    result = run({"--output=" + target, file});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(Slurp(target), "red\r\ngreen\r\nblue\r\n");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms(0640));
    EXPECT_EQ(outFolder(), std::set<std::string>{"results"});

    // A link is written through: the file it names gets the rows, the link stays a link.
    const fs::path link = dir() / "out" / "link";
    fs::create_symlink(target, link);
    EXPECT_EQ(run({"--output", link.string(), file}).exitCode, 0);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Slurp(target), "red\r\ngreen\r\nblue\r\n");
    EXPECT_EQ(outFolder(), (std::set<std::string>{"results", "link"}));
}

TEST_F(WordsToolTest, BadOutputTargetsAreRefused)
{
    const std::string file = input("words.txt", "red green blue");
    const std::string folder = (dir() / "out").string();
    const struct
    {
        const char* name;
        std::string target;
    } cases[] = {
        {"missing folder", (dir() / "out" / "no-such" / "r.txt").string()},
        {"a folder", folder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult result = run({"--output", c.target, file});
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err.rfind("cindervale-words: " + c.target + ": ", 0), 0u) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_TRUE(outFolder().empty());
    }
}

TEST_F(WordsToolTest, OutputNeverWritesOverAnInput)
{
    const std::string file = input("words.txt", "red green blue");
    const fs::path out = dir() / "out";
    fs::create_symlink(file, out / "symlink");
    fs::create_hard_link(file, out / "hardlink");
    fs::create_directories(dir() / "in" / "tree");
    const std::string inTree = input("tree/t.txt", "tree words");
    struct Case
    {
        std::vector<std::string> args;
        std::string input;
        std::string target;
    };
    const Case cases[] = {
        {{"--output", file, file}, file, file},
        {{"-o", (out / "symlink").string(), "-c", file}, file, (out / "symlink").string()},
        {{"-o", (out / "hardlink").string(), file}, file, (out / "hardlink").string()},
        {{"-o", inTree, "tree"}, "tree/t.txt", inTree},
    };
    for (const Case& c : cases) {
        const RunResult result = run(c.args);
        EXPECT_EQ(result.exitCode, 2) << c.target;
        EXPECT_EQ(result.err, "cindervale-words: " + c.input + ": input file is output file " + c.target +
                                  "; nothing written\n");
    }
    stdinFile = file;
    const RunResult fromStdin = run({"-o", file, "-"});
    EXPECT_EQ(fromStdin.exitCode, 2);
    EXPECT_EQ(fromStdin.err,
              "cindervale-words: standard input: input file is output file " + file + "; nothing written\n");

    EXPECT_EQ(Slurp(file), "red green blue");
    EXPECT_EQ(Slurp(inTree), "tree words");
    EXPECT_EQ(outFolder(), (std::set<std::string>{"symlink", "hardlink"})) << "no temporary file stays";
    EXPECT_EQ(fs::directory_iterator(dir() / "in" / "tree")->path().filename(), "t.txt");
}

TEST_F(WordsToolTest, ASignalDuringOutputLeavesNoTemporaryFile)
{
    const std::string target = (dir() / "out" / "results.txt").string();
    writeFile("out/results.txt", "previous results\r\n");
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        // Standard input is a pipe held open: the program waits on it with its temporary file
        // made, until the signal comes.
        int feed[2];
        ASSERT_EQ(::pipe(feed), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(feed[1]);
            if (::dup2(feed[0], 0) < 0)
                ::_exit(127);
            ::execl(CINDERVALE_WORDS_BINARY, CINDERVALE_WORDS_BINARY, "-o", target.c_str(), "-",
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(feed[0]);
        ASSERT_EQ(::write(feed[1], "some words", 10), 10);
        int status = 0;
        bool ended = false;
        while (outFolder().size() < 2 && !ended) {
            ended = ::waitpid(child, &status, WNOHANG) == child;
            ::usleep(1000); // until the temporary file is there
        }
        ASSERT_FALSE(ended) << "the program ended before it made its temporary file";
        ASSERT_EQ(::kill(child, signal), 0);
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ::close(feed[1]);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "ends as the signal ends a program";
        EXPECT_EQ(outFolder(), std::set<std::string>{"results.txt"});
        EXPECT_EQ(Slurp(target), "previous results\r\n");
    }
}

TEST_F(WordsToolTest, FailedWriteLeavesTheOldFileAndNoPartialOne)
{
    std::string many;
    for (int i = 0; i < 20000; ++i)
        many += "word" + std::to_string(i) + " ";
    const std::string file = input("many.txt", many);
    const std::string target = (dir() / "out" / "results.txt").string();
    writeFile("out/results.txt", "previous results\r\n");

    // Files may not grow past 4 KiB: the write fails part way.
    const RunResult result = run({"--output", target, file}, {}, 4096);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.err, "cindervale-words: " + target + ": Disk full (error 61)\n");
    EXPECT_EQ(Slurp(target), "previous results\r\n");
    EXPECT_EQ(outFolder(), std::set<std::string>{"results.txt"});
}

TEST_F(WordsToolTest, FailedWriteToStandardOutputIsAnError)
{
    const std::string file = input("words.txt", "red green blue");
    const pid_t child = ::fork();
    if (child == 0) {
        const int full = ::open("/dev/full", O_WRONLY);
        const int null = ::open("/dev/null", O_WRONLY);
        if (full < 0 || null < 0 || ::dup2(full, 1) < 0 || ::dup2(null, 2) < 0)
            ::_exit(127);
        ::execl(CINDERVALE_WORDS_BINARY, CINDERVALE_WORDS_BINARY, file.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
}

TEST_F(WordsToolTest, UnpackGivesTheWindowsRowsWithTheBoxTicked)
{
    // The window's rows with "Unpack workbooks" ticked are RecoverWorkbookWords' words.
    for (const std::string name :
         {"ledger.xlsx", "ledger.ods", "ledger.xls", "ledger-cut.xlsx", "ledger-noheader.xls"}) {
        SCOPED_TRACE(name);
        const std::string book = fixture(name);
        const RecoveredWords words = unpack::RecoverWorkbookWords(book);
        ASSERT_FALSE(words.empty());
        const RunResult unpacked = run({"--unpack", book});
        EXPECT_EQ(unpacked.exitCode, 0);
        EXPECT_EQ(unpacked.err, "");
        EXPECT_EQ(unpacked.out, SavedRows(words));
        EXPECT_EQ(run({"-u", book}).out, unpacked.out);
        // Without the option nothing changes: the raw scan's rows.
        EXPECT_EQ(run({book}).out, SavedRows(RecoverFileWords(book)));
        EXPECT_NE(run({book}).out, unpacked.out);
    }

    const std::string book = fixture("ledger.ods");
    const RunResult rows = run({"--unpack", book});
    for (const char* word :
         {"\r\nLumi\xC3\xA8re\r\n", "\r\n\xE6\x9D\xB1\xE4\xBA\xAC\r\n"}) // Lumière, 東京 in UTF-8
        EXPECT_NE(rows.out.find(word), std::string::npos) << word;
    EXPECT_EQ(rows.out.find("PK"), std::string::npos);

    // With the file name, comma-delimited, from standard input: as for any rows.
    std::string named;
    std::string comma;
    unpack::RecoverWorkbookWords(book).forEachWord([&](std::string_view word) {
        named.append("ledger.ods ").append(word).append("\n");
        comma.append(word).append(",");
    });
    EXPECT_EQ(run({"-uH", "--lf", "ledger.ods"}).out, named);
    EXPECT_EQ(run({"--csv", "--unpack", book}).out, comma + "\r\n");
    stdinFile = book;
    EXPECT_EQ(run({"--unpack", "-"}).out, rows.out);
    EXPECT_EQ(run({"-"}).out, run({book}).out);

    // A minimum length counts characters, not bytes: 東京 is two, Lumière seven.
    const RunResult longer = run({"-u", "-n3", book});
    EXPECT_EQ(longer.out.find("\xE6\x9D\xB1\xE4\xBA\xAC"), std::string::npos);
    EXPECT_NE(longer.out.find("\r\nLumi\xC3\xA8re\r\n"), std::string::npos);
    EXPECT_EQ(run({"-u", "-n8", book}).out.find("Lumi\xC3\xA8re"), std::string::npos);
}

TEST_F(WordsToolTest, UnpackGivesOtherFilesTheirRawRows)
{
    std::mt19937 random(7);
    std::string noise(16 * 1024, '\0');
    for (char& c : noise)
        c = static_cast<char>(random());
    const std::vector<std::pair<std::string, std::string>> files = {
        {"prices.csv", "Code,Town\r\n4101,Caf\xE9 Paris\r\n"},
        {"wide.xls", std::string("\xFF\xFEI\0n\0v\0 \0"
                                 "2\0",
                                 12)},
        {"empty.xlsx", ""},
        {"noise.bin", noise},
    };
    for (const auto& [name, content] : files) {
        SCOPED_TRACE(name);
        const std::string file = input(name, content);
        const RunResult raw = run({file});
        const RunResult unpacked = run({"--unpack", file});
        EXPECT_EQ(unpacked.exitCode, 0);
        EXPECT_EQ(unpacked.out, raw.out);
    }
    // Unreadable files are reported as without the option.
    const RunResult missing = run({"--unpack", "missing.xlsx"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err, Report("missing.xlsx", "File not found", 53));
}

// Standard input from a pipe gives the rows a named file of the same bytes gives, whatever its
// length: a mark counts only for an even length of at least 4 bytes, so a pipe that starts with
// one is held in a spool file until its end. Lengths around the piece the program reads at a time,
// both marks, both parities, and the shortest inputs.
TEST_F(WordsToolTest, APipeGivesTheRowsOfTheSameBytesNamed)
{
    const std::size_t piece = kStreamPiece;
    std::string text;
    for (std::size_t i = 0; text.size() < 2 * piece + 8; ++i)
        text += std::string("ab 9") + static_cast<char>(i % 251) + "-" + std::string(i % 7, 'x');
    std::vector<std::string> cases = {"",
                                      "\xFF",
                                      "\xFF\xFE",
                                      "\xFE\xFF",
                                      "\xFF\xFEW",
                                      std::string("\xFF\xFEW\0", 4),
                                      std::string("\xFE\xFF\0W", 4),
                                      "plain words"};
    for (const char* mark : {"\xFF\xFE", "\xFE\xFF"}) {
        for (const std::size_t size : {piece - 1, piece, piece + 1, piece + 2, 2 * piece, 2 * piece + 1})
            cases.push_back(mark + text.substr(0, size - 2));
    }
    childEnvironment = {{"TMPDIR", (dir() / "tmp").string()}};
    fs::create_directories(dir() / "tmp");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i) + ", " + std::to_string(cases[i].size()) + " bytes");
        const std::string file = input("case.bin", cases[i]);
        const std::string expected = SavedRows(RecoverFileWords(file));
        EXPECT_EQ(run({file}).out, expected);
        const RunResult piped = runPiped(file, {"-"});
        EXPECT_EQ(piped.exitCode, 0);
        EXPECT_EQ(piped.err, "");
        EXPECT_TRUE(piped.out == expected) << piped.out.size() << " bytes of rows, not " << expected.size();
    }
    EXPECT_TRUE(fs::is_empty(dir() / "tmp")) << "the spool file has no name";
}

// A pipe that must be held in the temporary folder and cannot be is reported as standard input's
// failure, saying where; one that ends within the first piece needs no spool file.
TEST_F(WordsToolTest, APipeThatCannotBeSpooledIsReported)
{
    const std::string missing = (dir() / "no-such-folder").string();
    childEnvironment = {{"TMPDIR", missing}};
    const std::string marked = input("marked.bin", "\xFF\xFE" + std::string(kStreamPiece, 'a'));
    const std::string after = input("after.txt", "after");
    const RunResult failed = runPiped(marked, {"-", after});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(failed.out, "after\r\n");
    EXPECT_EQ(failed.err, Report("standard input",
                                 "Path not found in the temporary folder " + missing +
                                     ", which holds standard input until its end",
                                 76));

    const std::string shortMarked = input("short.bin", std::string("\xFF\xFEW\0o\0r\0d\0", 10));
    const RunResult whole = runPiped(shortMarked, {"-"});
    EXPECT_EQ(whole.exitCode, 0);
    EXPECT_EQ(whole.out, "Word\r\n");
}

// --unpack holds a pipe whole to unpack it, up to a bound: past it the pipe is reported, without
// reading on to its end (/dev/zero has none), and the run goes on. Below it, a pipe gives the
// rows of the same bytes named.
TEST_F(WordsToolTest, UnpackFromAPipeStopsAtItsBound)
{
    const std::string after = input("after.txt", "after");
    stdinFile = "/dev/zero";
    const RunResult endless = run({"-u", "-", after});
    EXPECT_EQ(endless.exitCode, 1);
    EXPECT_EQ(endless.out, "after\r\n");
    EXPECT_EQ(endless.err, Report("standard input", "too large to unpack from a pipe", 7));

    for (const std::string name : {"ledger.xlsx", "ledger.xls"}) {
        const std::string book = fixture(name);
        EXPECT_EQ(runPiped(book, {"-u", "-"}).out, SavedRows(unpack::RecoverWorkbookWords(book))) << name;
    }
}

// With --unpack, a file without a container is streamed: read once for the check, once for its
// words. Signatures that a piece boundary cuts, at the very end, or one byte short of counting
// decide as the readers decide; whatever the path, the rows are those of the whole-file unpacking,
// for a named file and for the same file as standard input.
TEST_F(WordsToolTest, UnpackGivesTheRowsOfTheWholeFileWhateverItsSize)
{
    const std::size_t piece = kStreamPiece;
    std::string text;
    for (std::size_t i = 0; text.size() < 3 * piece; ++i)
        text += "Lorem ipsum PK\x03 \x09\x08 dolor " + std::to_string(i) + " ";
    const auto with = [](std::string bytes, std::size_t at, std::string_view signature) {
        bytes.replace(at, signature.size(), signature);
        return bytes;
    };
    const std::string zip("PK\x03\x04", 4);
    const std::string bof("\x09\x08\x10\x00\x00\x06", 6);
    const std::string xlsx = Slurp(fs::path(CINDERVALE_UNPACK_DATA) / "ledger.xlsx");
    const std::string xls = Slurp(fs::path(CINDERVALE_UNPACK_DATA) / "ledger.xls");
    const std::string big = text.substr(0, 2 * piece + 100);
    const std::vector<std::pair<std::string, std::string>> files = {
        {"no signature", big},
        {"zip cut by a piece boundary", with(big, piece - 2, zip)},
        {"zip header cut by a piece boundary", with(big, piece - 20, zip)},
        {"zip 29 bytes before the end", with(big, big.size() - 29, zip)},
        {"zip 30 bytes before the end", with(big, big.size() - 30, zip)},
        {"BOF cut by a piece boundary", with(big, 2 * piece - 3, bof)},
        {"BOF at the very end", with(big, big.size() - 6, bof)},
        {"BOF cut by the end", big + bof.substr(0, 5)},
        {"workbook after the text", big + xlsx},
        {"text after the workbook", xls + big},
        {"one piece, no signature", text.substr(0, piece)},
    };
    for (const auto& [name, content] : files) {
        SCOPED_TRACE(name);
        const std::string file = input("file.bin", content);
        const std::string expected = SavedRows(unpack::RecoverWorkbookWords(file));
        const RunResult named = run({"-u", file});
        EXPECT_EQ(named.exitCode, 0);
        EXPECT_EQ(named.err, "");
        EXPECT_TRUE(named.out == expected) << named.out.size() << " bytes of rows, not " << expected.size();
        stdinFile = file;
        EXPECT_TRUE(run({"-u", "-"}).out == expected);
        stdinFile.clear();
    }
    // Words held for a minimum length and the file name before them go the same way.
    const std::string file = input("file.bin", big);
    std::string expected;
    unpack::RecoverWorkbookWords(file).forEachWord([&](std::string_view word) {
        if (word.size() >= 5)
            expected.append("file.bin ").append(word).append(",");
    });
    EXPECT_TRUE(run({"-uHc", "-n5", "file.bin"}).out == expected + "\r\n");
}

// A minimum length beyond the bound of what is held in memory: the words held back wait in a
// spool file, and the rows are the same for a length just below, at and above the word's. A spool
// that cannot be made is the file's failure.
TEST_F(WordsToolTest, AMinimumLengthLongerThanWhatMemoryHoldsGivesTheSameRows)
{
    const std::size_t length = 3 * (std::size_t{1} << 20) + 5;
    const std::string file = input("long.txt", "short " + std::string(length, 'w') + " tail");
    fs::create_directories(dir() / "tmp");
    childEnvironment = {{"TMPDIR", (dir() / "tmp").string()}};
    for (const std::size_t minLength : {length - 1, length, length + 1}) {
        SCOPED_TRACE(minLength);
        const RunResult result = run({"-n", std::to_string(minLength), "--lf", file});
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_TRUE(result.out == (minLength <= length ? std::string(length, 'w') + "\n" : std::string()));
    }
    EXPECT_TRUE(fs::is_empty(dir() / "tmp"));

    const std::string missing = (dir() / "no-such-folder").string();
    childEnvironment = {{"TMPDIR", missing}};
    const RunResult failed = run({"-n", std::to_string(length), file});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(failed.out, "");
    EXPECT_EQ(failed.err, Report(file,
                                 "Path not found in the temporary folder " + missing +
                                     ", which holds a word until it reaches the minimum length",
                                 76));
}

// A target written in place (it has a second name here) gets the rows only once they are all
// there: they wait in a spool file in the temporary folder. A signal during the run leaves the
// earlier file byte for byte and no file anywhere; a run to its end gives both names the rows.
TEST_F(WordsToolTest, AFileWrittenInPlaceKeepsItsContentUntilTheRowsAreComplete)
{
    const std::string target = (dir() / "out" / "results.txt").string();
    const std::string previous = "previous results\r\n";
    writeFile("out/results.txt", previous);
    fs::create_hard_link(target, dir() / "out" / "second-name.txt");
    const fs::path spoolFolder = dir() / "tmp";
    fs::create_directories(spoolFolder);

    std::string words;
    while (words.size() < (std::size_t{4} << 20))
        words += "word, other ";
    for (const bool interrupted : {true, false}) {
        SCOPED_TRACE(interrupted ? "interrupted" : "to the end");
        int feed[2];
        ASSERT_EQ(::pipe(feed), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(feed[1]);
            ::setenv("TMPDIR", spoolFolder.c_str(), 1);
            if (::dup2(feed[0], 0) < 0)
                ::_exit(127);
            ::execl(CINDERVALE_WORDS_BINARY, CINDERVALE_WORDS_BINARY, "-o", target.c_str(), "--lf", "-",
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(feed[0]);
        // Once this much has gone through the pipe, the program has read all but the pipe's
        // own buffer: megabytes of rows are made, more than its output buffer holds.
        ASSERT_EQ(::write(feed[1], words.data(), words.size()), static_cast<ssize_t>(words.size()));
        EXPECT_EQ(Slurp(target), previous) << "the target is untouched while the rows come";
        // The rows wait in the temporary folder, in a file without a name.
        bool spooled = false;
        const fs::path fds = "/proc/" + std::to_string(child) + "/fd";
        for (const auto& fd : fs::directory_iterator(fds)) {
            std::error_code error;
            spooled =
                spooled || fs::read_symlink(fd.path(), error).string().starts_with(spoolFolder.string());
        }
        EXPECT_TRUE(spooled);
        int status = 0;
        if (interrupted) {
            ASSERT_EQ(::kill(child, SIGINT), 0);
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
            EXPECT_EQ(Slurp(target), previous);
        } else {
            ::close(feed[1]);
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            std::string rows;
            for (std::size_t i = 0; i < words.size() / 12; ++i)
                rows += "word\nother\n";
            EXPECT_TRUE(Slurp(target) == rows);
            EXPECT_TRUE(Slurp(dir() / "out" / "second-name.txt") == rows);
        }
        ::close(feed[1]);
        EXPECT_EQ(outFolder(), (std::set<std::string>{"results.txt", "second-name.txt"}));
        EXPECT_TRUE(fs::is_empty(spoolFolder));
    }

    // No temporary folder to wait in: refused before anything is written.
    writeFile("out/results.txt", previous);
    const std::string missing = (dir() / "no-such-folder").string();
    childEnvironment = {{"TMPDIR", missing}};
    const RunResult refused = run({"-o", target, input("w.txt", "new words")});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(refused.err, "cindervale-words: " + target + ": Path not found in the temporary folder " +
                               missing + ", which holds the rows until " + target +
                               " can be written whole (error 76); " + target + " is left as it was\n");
    EXPECT_EQ(Slurp(target), previous);
    EXPECT_EQ(fs::hard_link_count(target), 2u);
}

// A character device or a named pipe is written straight, as a shell's redirection writes it:
// there is no file to replace, and reading the same device is no harm.
TEST_F(WordsToolTest, OutputToADeviceOrAPipeIsWrittenStraight)
{
    const std::string file = input("words.txt", "red green blue");
    RunResult result = run({"-o", "/dev/null", file});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out + result.err, "");
    stdinFile = "/dev/null";
    result = run({"-o", "/dev/null", "-"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");

    const std::string fifo = (dir() / "out" / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] {
        const int fd = ::open(fifo.c_str(), O_RDONLY);
        char buffer[256];
        for (ssize_t got; fd >= 0 && (got = ::read(fd, buffer, sizeof buffer)) > 0;)
            received.append(buffer, static_cast<std::size_t>(got));
        ::close(fd);
    });
    result = run({"-o", fifo, "--csv", file});
    // A program that never opened the pipe leaves the reader waiting for a writer: this one.
    const int unblock = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (unblock >= 0)
        ::close(unblock);
    reader.join();
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(received, "red,green,blue,\r\n");
    EXPECT_EQ(outFolder(), std::set<std::string>{"fifo"});
}

// --files0-from: the names of a list separated by NUL bytes stand for the files, each handled as
// a FILE argument (folders walked, unreadable ones reported), with no length limit of a command
// line. Empty names are reported and skipped, and "-" too when the list is standard input.
TEST_F(WordsToolTest, FilesFromAListSeparatedByNulBytes)
{
    fs::create_directories(dir() / "in" / "tree");
    input("tree/t.txt", "tree");
    const std::string a = input("a.txt", "alpha");
    const std::string list = input("list", std::string("a.txt\0tree\0\0missing.txt\0-\0a.txt", 32));
    stdinFile = input("stdin.txt", "piped");
    RunResult result = run({"--files0-from", "list", "-H"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "a.txt alpha\r\ntree/t.txt tree\r\n- piped\r\na.txt alpha\r\n");
    EXPECT_EQ(result.err, Report("list:3", "Bad file name: it is empty", 52) +
                              Report("missing.txt", "File not found", 53));

    stdinFile = list;
    result = run({"--files0-from=-"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "alpha\r\ntree\r\nalpha\r\n");
    EXPECT_EQ(result.err, Report("standard input:3", "Bad file name: it is empty", 52) +
                              Report("standard input:5",
                                     "Bad file name: '-' cannot be read, standard input holds the list", 52) +
                              Report("missing.txt", "File not found", 53));
    stdinFile.clear();

    // A list longer than any command line may be, from a pipe; a name that ends with the list
    // needs no NUL after it.
    const std::string name = std::string(200, '/') + a;
    std::string many;
    for (int i = 0; i < 20000; ++i)
        many += name + '\0';
    const std::string longList = input("long-list", many + a);
    const RunResult fromPipe = runPiped(longList, {"--files0-from", "-", "--lf"});
    EXPECT_EQ(fromPipe.exitCode, 0);
    EXPECT_EQ(fromPipe.err, "");
    std::string rows;
    for (int i = 0; i < 20001; ++i)
        rows += "alpha\n";
    EXPECT_TRUE(fromPipe.out == rows);

    // An empty list reads nothing; one that cannot be read is reported.
    EXPECT_EQ(run({"--files0-from", input("empty", "")}).out, "");
    result = run({"--files0-from", "no-list"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, Report("no-list", "File not found", 53));
    EXPECT_EQ(run({"--files0-from", (dir() / "in" / "tree").string()}).exitCode, 1);

    // With FILE arguments too it is a usage error.
    result = run({"--files0-from", "list", "a.txt"});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.err.rfind("cindervale-words: extra operand 'a.txt': file operands cannot be combined "
                               "with --files0-from\n",
                               0),
              0u)
        << result.err;
}

} // namespace
} // namespace cindervale::testing
