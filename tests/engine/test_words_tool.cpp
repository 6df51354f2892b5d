// cindervale-words, the real built program, run on temporary files: the two output formats,
// the file name beside each word, the reports for unreadable files, usage errors and --output.
#include "EngineTestSupport.h"

#include "RecoverFileWords.h"
#include "StepRunner.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <set>
#include <sstream>

#ifndef CINDERVALE_WORDS_BINARY
#error "CINDERVALE_WORDS_BINARY must name the built cindervale-words"
#endif

namespace cindervale::testing {
namespace {

namespace fs = std::filesystem;

// Captured result of one run; exitCode stays -1 when the program did not exit by itself.
struct RunResult
{
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Reads the file in binary mode so the CR LF row ends reach the comparisons unchanged.
std::string Slurp(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The stderr line expected for one unreadable file: ErrorReportText with the given description and
// the fixed location and code the tool uses, then a newline.
std::string Report(const std::string& description)
{
    return ErrorReportText(description, location::Form1("PushButton13_Click"), 108) + "\n";
}

// Each test gets in/ for inputs, out/ for --output targets and captures/ for the redirected
// streams, kept apart so the captures never show up when outFolder looks for leftovers in out/.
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

    // Runs the program with args in folder cwd (the inputs' folder unless given); a non-zero
    // fileSizeLimit caps the size of any file the program writes.
    RunResult run(const std::vector<std::string>& args, std::string cwd = {}, rlim_t fileSizeLimit = 0)
    {
        // Running from in/ lets bare names such as "missing.txt" or "tree" resolve against the
        // inputs.
        if (cwd.empty())
            cwd = (dir() / "in").string();
        const fs::path outFile = m_captures / "stdout";
        const fs::path errFile = m_captures / "stderr";
        // execv takes non-const char pointers, so argv points into program and a private copy of
        // args, both alive until the exec.
        std::vector<char*> argv;
        std::string program = CINDERVALE_WORDS_BINARY;
        argv.push_back(program.data());
        std::vector<std::string> copies = args;
        for (std::string& arg : copies)
            argv.push_back(arg.data());
        argv.push_back(nullptr);

        // In the child every setup failure ends with _exit(127), so a failed child never returns
        // into the test runner and the parent just sees exit code 127.
        const pid_t child = ::fork();
        if (child == 0) {
            // O_TRUNC makes each run's capture start empty, so a run never reads an earlier run's
            // output.
            const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 || ::chdir(cwd.c_str()) != 0)
                ::_exit(127);
            if (fileSizeLimit != 0) {
                ::signal(SIGXFSZ, SIG_IGN); // the write then fails with EFBIG instead
                // Soft and hard limits are both set; the limit covers every file the child writes,
                // the captures included, so it suits only runs whose rows go to --output.
                const rlimit limit{fileSizeLimit, fileSizeLimit};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        RunResult result;
        int status = 0;
        // EXPECT rather than ASSERT, so the captures are still read and returned after an
        // unexpected end.
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status)) << "the program must end by itself, not by a signal";
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = Slurp(outFile);
        result.err = Slurp(errFile);
        return result;
    }

    // Names directly inside out/, not below it; tests compare this set to show that no temporary
    // or partial file was left.
    std::set<std::string> outFolder() const
    {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir() / "out"))
            names.insert(entry.path().filename().string());
        return names;
    }

    fs::path m_captures;
};

// Text rows end each word with CR LF; comma-delimited output puts a comma after each word and one
// CR LF at the end, so a, none, b gives "alpha,beta,gamma," and none.txt adds nothing.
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

// The name goes before each word exactly as given on the command line, relative or absolute,
// followed by one space.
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
    // The test holds an exclusive lock on its own descriptor while the tool runs; O_CLOEXEC keeps
    // that descriptor out of the executed tool, which reports this file as Permission denied.
    const int writer = ::open(locked.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::flock(writer, LOCK_EX | LOCK_NB), 0);

    // Reports come in argument order: missing.txt is File not found, no-folder/book.xls Path not
    // found, then the locked file; the readable files around them still give their rows.
    const RunResult result = run({first, "missing.txt", "no-folder/book.xls", locked, last});
    // Exit code 1 marks a run with unreadable files, as against 2 for usage and write errors.
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "one\r\nthree\r\n") << "no row comes from an unreadable file";
    EXPECT_EQ(result.err, Report("File not found") + Report("Path not found") + Report("Permission denied"));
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
    // The folder's files come in name order, so a.xls precedes b.txt though written later, and
    // each shown name is the folder as given joined with the path below it.
    EXPECT_EQ(result.out, single + " one\r\ntree/a.xls ay\r\ntree/b.txt bee\r\ntree/sub/c.txt sea\r\n");
    EXPECT_EQ(result.err, "");
}

TEST_F(WordsToolTest, UnreadableByPermissionsIsReported)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads files whatever their permissions";
    const std::string secret = input("secret.txt", "words");
    ASSERT_EQ(::chmod(secret.c_str(), 0), 0);
    const RunResult result = run({secret});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, Report("Permission denied"));
}

TEST_F(WordsToolTest, AnyFileGivesWordsNeverACrash)
{
    // A fixed seed gives the same 64 KiB of noise on every run.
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
        // The expectation comes from RecoverFileWords itself, so this checks the tool's rows and
        // exit code on odd inputs, not which words are found.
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
    // Each list is a usage error: no file, an option without files, an unknown long or short
    // option, --output without a value, with an empty value, or given twice; each must give exit
    // 2, nothing on stdout and the usage text on stderr.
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
    // rfind at position 0 returning 0 means the help output starts with the usage line, and it
    // goes to stdout.
    EXPECT_EQ(help.out.rfind("usage: cindervale-words", 0), 0u);
    EXPECT_EQ(help.err, "");
}

TEST_F(WordsToolTest, DoubleDashEndsTheOptions)
{
    input("--csv", "dashing name");
    input("-", "lone dash");
    // After "--", both "--csv" and "-" are file names; "-" is read as the file of that name in
    // in/, giving "lone dash".
    const RunResult result = run({"--", "--csv", "-"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "dashing\r\nname\r\nlone\r\ndash\r\n") << "text format: --csv was a file";
    // Options may also follow the files.
    EXPECT_EQ(run({"-", "--csv"}).out, "lone,dash,\r\n");
}

TEST_F(WordsToolTest, OutputFileAppearsWholeOrNotAtAll)
{
    const std::string file = input("words.txt", "red green blue");
    const std::string target = (dir() / "out" / "results").string();

    // With --output the rows go only to the target, so stdout stays empty.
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
    // The target exists here; writing through the link must not replace the link with a plain
    // file.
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
        {"a device", "/dev/null"},
    };
    // Each bad target must end with exit 2, an error line that begins with the target, and nothing
    // created in out/; for "a folder" the target is out/ itself.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult result = run({"--output", c.target, file});
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err.rfind("cindervale-words: cannot write " + c.target, 0), 0u) << result.err;
        EXPECT_TRUE(outFolder().empty());
    }
}

TEST_F(WordsToolTest, FailedWriteLeavesTheOldFileAndNoPartialOne)
{
    std::string many;
    // 20000 rows of at least seven bytes ("word0" plus CR LF) make more than 140000 bytes, far
    // past the 4096-byte limit.
    for (int i = 0; i < 20000; ++i)
        many += "word" + std::to_string(i) + " ";
    const std::string file = input("many.txt", many);
    const std::string target = (dir() / "out" / "results.txt").string();
    writeFile("out/results.txt", "previous results\r\n");

    // Files may not grow past 4 KiB: the write fails part way.
    const RunResult result = run({"--output", target, file}, {}, 4096);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.err.rfind("cindervale-words: cannot write " + target + ": ", 0), 0u) << result.err;
    EXPECT_EQ(Slurp(target), "previous results\r\n");
    EXPECT_EQ(outFolder(), std::set<std::string>{"results.txt"});
}

TEST_F(WordsToolTest, FailedWriteToStandardOutputIsAnError)
{
    const std::string file = input("words.txt", "red green blue");
    // Forked directly rather than through run(), since run() always sends stdout to a capture
    // file; /dev/full makes every write to stdout fail.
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
    // ASSERT here, because WEXITSTATUS means nothing unless the child exited by itself.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
}

} // namespace
} // namespace cindervale::testing
