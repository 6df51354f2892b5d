// The option parsing of cindervale-words, as every GNU tool parses (getopt_long), and the
// quoting of paths in its report lines.
#include "CommandLine.h"
#include "ToolReporter.h"

#include "Failure.h"
#include "StepRunner.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using cindervale::tools::CommandLine;

namespace {

// Parses and, if parsing fails, records a test failure that carries the parser's error text. It
// then returns a default CommandLine, so the caller's field checks still run.
CommandLine Parsed(const std::vector<std::string>& arguments)
{
    std::string error;
    const auto line = CommandLine::Parse(arguments, error);
    EXPECT_TRUE(line.has_value()) << error;
    return line.value_or(CommandLine{});
}

// Expects the parse to be refused and returns the message the parser put in its error argument, so
// each case can compare the exact wording.
std::string ErrorOf(const std::vector<std::string>& arguments)
{
    std::string error;
    EXPECT_FALSE(CommandLine::Parse(arguments, error).has_value());
    return error;
}

} // namespace

TEST(CommandLine, MinLengthTakesItsValueInEveryGnuForm)
{
    // Covers the attached, separate, long with '=', long with a space and unique-prefix forms. It
    // also covers an option after the file operand and "-Hn4", where -n is bundled after -H and
    // takes the rest of the word as its value.
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{"-n4", "f"},
                                               {"-n", "4", "f"},
                                               {"--min-length=4", "f"},
                                               {"--min-length", "4", "f"},
                                               {"--min=4", "f"},
                                               {"f", "-n4"},
                                               {"-Hn4", "f"}}) {
        const CommandLine line = Parsed(arguments);
        EXPECT_EQ(line.minLength, 4u) << arguments[0];
        EXPECT_EQ(line.files, std::vector<std::string>{"f"}) << arguments[0];
    }
    // Without -n the minimum length is 1, so every word passes.
    EXPECT_EQ(Parsed({"f"}).minLength, 1u);
    // A value too large for size_t is clamped to SIZE_MAX rather than refused.
    EXPECT_EQ(Parsed({"-n", "99999999999999999999999", "f"}).minLength, SIZE_MAX);
    // Zero, signs, trailing letters, an empty value and leading space are all refused. The message
    // quotes the value exactly as typed.
    for (const char* bad : {"0", "-1", "+3", "4x", "", " 4"})
        EXPECT_EQ(ErrorOf({"-n", bad, "f"}), std::string("invalid minimum length '") + bad + "'");
}

TEST(CommandLine, BundledShortOptionsAndOptionsAfterTheFiles)
{
    // "--" ends option parsing, so "-n3" and "-" become file operands and the minimum length stays
    // 1. Options mixed between the files ("-cH" after "a") are still taken.
    const CommandLine line = Parsed({"a", "-cH", "b", "--lf", "-oout.txt", "--", "-n3", "-"});
    EXPECT_TRUE(line.csv);
    EXPECT_TRUE(line.showFilename);
    EXPECT_TRUE(line.lf);
    EXPECT_EQ(line.output, "out.txt");
    EXPECT_EQ(line.minLength, 1u);
    EXPECT_EQ(line.files, (std::vector<std::string>{"a", "b", "-n3", "-"}));

    const CommandLine plain = Parsed({"f"});
    EXPECT_FALSE(plain.csv || plain.showFilename || plain.lf || plain.unpack || plain.help || plain.version);
    EXPECT_FALSE(plain.quiet);
    EXPECT_TRUE(Parsed({"f", "--quiet"}).quiet);
    EXPECT_TRUE(Parsed({"-qc", "f"}).quiet);
    EXPECT_TRUE(Parsed({"--unpack", "f"}).unpack);
    // "--unp" is accepted as an unambiguous prefix of --unpack.
    EXPECT_TRUE(Parsed({"f", "--unp"}).unpack);
    EXPECT_TRUE(Parsed({"-Hu", "f"}).unpack);
    EXPECT_FALSE(plain.output.has_value());
}

TEST(CommandLine, AListOfFilesStandsInForTheFiles)
{
    // With --files0-from, no file operand is needed and "no FILE given" is not raised.
    const CommandLine line = Parsed({"--files0-from=-", "-c"});
    EXPECT_EQ(line.files0From, "-");
    EXPECT_TRUE(line.files.empty());
    EXPECT_TRUE(line.csv);
    EXPECT_EQ(Parsed({"--files0", "names"}).files0From, "names");
}

TEST(CommandLine, HelpAndVersionNeedNoFile)
{
    // --help and --version, short or long, parse with no file at all.
    EXPECT_TRUE(Parsed({"--help"}).help);
    EXPECT_TRUE(Parsed({"-h"}).help);
    EXPECT_TRUE(Parsed({"--version"}).version);
    EXPECT_TRUE(Parsed({"-V"}).version);
}

TEST(CommandLine, UsageErrorsSayWhatIsWrong)
{
    struct Case
    {
        std::vector<std::string> arguments;
        std::string error;
    };
    // Messages about getopt-level problems follow getopt_long's wording. Short options quote the
    // letter and long ones quote the whole option. Empty names, repeated --output or
    // --files0-from, and operands beside --files0-from are refused with the tool's own messages.
    const Case cases[] = {
        {{}, "no FILE given"},
        {{"--csv"}, "no FILE given"},
        {{"--bogus", "f"}, "unrecognized option '--bogus'"},
        {{"-x", "f"}, "invalid option -- 'x'"},
        {{"-cx", "f"}, "invalid option -- 'x'"},
        {{"f", "-n"}, "option requires an argument -- 'n'"},
        {{"f", "--output"}, "option '--output' requires an argument"},
        {{"--lf=yes", "f"}, "option '--lf' doesn't allow an argument"},
        {{"--csv=1", "f"}, "option '--csv' doesn't allow an argument"},
        {{"--output", "", "f"}, "--output needs a file name"},
        {{"-o", "a", "--output=b", "f"}, "--output given more than once"},
        {{"--files0-from"}, "option '--files0-from' requires an argument"},
        {{"--files0-from="}, "--files0-from needs a file name"},
        {{"--files0-from=a", "--files0-from=b"}, "--files0-from given more than once"},
        {{"--files0-from=list", "f", "g"},
         "extra operand 'f': file operands cannot be combined with --files0-from"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ErrorOf(c.arguments), c.error);
}

TEST(ReportLine, PathsWithControlCharactersAreQuotedForTheShell)
{
    using cindervale::tools::QuotedPath;
    // A path with no control characters comes back unchanged, including spaces, commas, UTF-8
    // bytes and backslashes.
    EXPECT_EQ(QuotedPath("dir/my book, v2.xls"), "dir/my book, v2.xls");
    EXPECT_EQ(QuotedPath("caf\xC3\xA9\\x"), "caf\xC3\xA9\\x");
    // One control character switches the whole path to the $'...' form. There quote and backslash
    // are escaped too, and other controls become \x escapes, so "\x01" is written as \x01.
    EXPECT_EQ(QuotedPath("a\nb"), "$'a\\nb'");
    EXPECT_EQ(QuotedPath("a\rb'\\\t\x01\x7F"), "$'a\\rb\\'\\\\\\t\\x01\\x7F'");
    // Usage errors show what was typed with its control characters escaped.
    EXPECT_EQ(cindervale::tools::EscapedControls("'--a\rb' \\"), "'--a\\rb' \\");
}

TEST(ReportLine, OneLinePerFailureAlsoForTheWalksOwnReports)
{
    using namespace cindervale;
    // The reporter writes to a temporary stream so its lines can be read back after rewinding.
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    tools::ToolReporter reporter(stream);
    EXPECT_FALSE(reporter.reported());
    reporter.fileFailed("dir/a b.xls", MakeFailure(kFileNotFound));
    // The walk reports through the window's report text, from inside its handler.
    reporter.setItem("tree");
    // showReport is called from inside a catch handler, the way the walk calls it.
    try {
        throw MakeFailure(kOutOfMemory);
    } catch (...) {
        reporter.showReport(ErrorReportText("Out of memory", location::kGetSubDirectories, 150));
    }
    reporter.note("2 files left out");
    EXPECT_TRUE(reporter.reported());

    std::rewind(stream);
    char buffer[512] = {};
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, stream);
    std::fclose(stream);
    // Each report is one line prefixed with the program name. The path with a space is left
    // unquoted, and note() writes no subject.
    EXPECT_EQ(std::string(buffer, got), "cindervale-words: dir/a b.xls: File not found (error 53)\n"
                                        "cindervale-words: tree: Out of memory (error 7)\n"
                                        "cindervale-words: 2 files left out\n");
}
