// The failure paths every operation shares: the resume rule of the step runner, the report's
// exact bytes, and a failure travelling out of the file reader with all five of its fields.
#include "EngineTestSupport.h"

#include "ReadFileText.h"
#include "StepRunner.h"

#include <cstdint>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

namespace cindervale::testing {
namespace {

constexpr const char* kLocation = "in Vantrove2021/08/31.Form1.PushButton13_Click ";

// A failure as another component raises it: nothing in it is what MakeFailure would make.
Failure ForeignFailure(int number = 1004)
{
    return Failure(number, "Excel.Application", "Unable to get the Open property", "/usr/share/help/xl.chm",
                   1000421);
}

std::string Report(const char* description, int step)
{
    return std::string(description) + "\r\n" + kLocation + "at line " + std::to_string(step) +
           "\r\rPlease email screenshot of this message to " + std::string(SupportAddress());
}

TEST(ErrorReportTest, TextIsTheseBytesExactly)
{
    EXPECT_EQ(ErrorReportText("File not found", kLocation, 108),
              std::string("File not found\r\nin Vantrove2021/08/31.Form1.PushButton13_Click at line 108"
                          "\r\rPlease email screenshot of this message to ") +
                  std::string(SupportAddress()));
    // The same bytes reach the reporter, with the failure's own description.
    RecordingReporter reporter;
    ErrorReport(reporter, ForeignFailure(), location::kCollapse, 100);
    ASSERT_EQ(reporter.reports.size(), 1u);
    EXPECT_EQ(
        reporter.reports[0],
        std::string("Unable to get the Open property\r\n"
                    "in Vantrove2021/08/31.Main.RemoveAllSpacesExceptForSingleSpaceBetweenWords at line 100"
                    "\r\rPlease email screenshot of this message to ") +
            std::string(SupportAddress()));
    EXPECT_NE(std::string(SupportAddress()).find('@'), std::string::npos);
}

class StepRunnerTest : public ::testing::Test
{
protected:
    RecordingReporter m_reporter;
    StepRunner m_run{m_reporter, kLocation};
    std::vector<std::string> m_trace; // the steps in the order they ran
};

TEST_F(StepRunnerTest, FailingStepIsReportedAndTheNextStepRuns)
{
    int value = 5;
    EXPECT_FALSE(m_run.step(100, [&] { throw MakeFailure(kFileNotFound); }));
    EXPECT_FALSE(m_run.assign(102, value, []() -> int { throw MakeFailure(kOverflow); }));
    EXPECT_EQ(value, 5) << "a failing step keeps the former value";
    EXPECT_TRUE(m_run.step(104, [&] { m_trace.push_back("104"); }));
    EXPECT_TRUE(m_run.assign(106, value, [] { return 7; }));
    EXPECT_EQ(value, 7);
    EXPECT_FALSE(m_run.step(108, [] { throw std::bad_alloc(); }));
    EXPECT_EQ(m_trace, std::vector<std::string>{"104"});
    EXPECT_EQ(m_reporter.reports,
              (std::vector<std::string>{Report("File not found", 100), Report("Overflow", 102),
                                        Report("Out of memory", 108)}));
}

TEST_F(StepRunnerTest, FailingTestTakesTheThenBranch)
{
    const auto conditional = [&](int number, auto predicate) {
        if (m_run.test(number, predicate))
            m_trace.push_back("then " + std::to_string(number));
        else
            m_trace.push_back("else " + std::to_string(number));
    };
    conditional(120, []() -> bool { throw MakeFailure(kPermissionDenied); });
    conditional(124, [] { return false; });
    conditional(126, [] { return true; });
    EXPECT_EQ(m_trace, (std::vector<std::string>{"then 120", "else 124", "then 126"}));
    EXPECT_EQ(m_reporter.reports, std::vector<std::string>{Report("Permission denied", 120)});
}

TEST_F(StepRunnerTest, FailingLoopHeaderRunsTheBodyOnceWithTheFirstValue)
{
    std::vector<std::int64_t> passes;
    m_run.loop(
        132, 1, []() -> std::int64_t { throw MakeFailure(kOverflow); },
        [&](std::int64_t i) { passes.push_back(i); });
    EXPECT_EQ(passes, std::vector<std::int64_t>{1});
    EXPECT_EQ(m_reporter.reports, std::vector<std::string>{Report("Overflow", 132)});
}

TEST_F(StepRunnerTest, LoopRunsEveryPassAndEachFailingPassReportsOnce)
{
    std::vector<std::int64_t> passes;
    m_run.loop(
        126, 2, [] { return 5; },
        [&](std::int64_t i) {
            passes.push_back(i);
            m_run.step(128, [&] {
                if (i % 2 == 0)
                    throw MakeFailure(kDeviceIOError);
            });
        });
    EXPECT_EQ(passes, (std::vector<std::int64_t>{2, 3, 4, 5}));
    EXPECT_EQ(m_reporter.reports,
              (std::vector<std::string>{Report("Device I/O error", 128), Report("Device I/O error", 128)}));

    passes.clear();
    m_run.loop(
        126, 1, [] { return 0; }, [&](std::int64_t i) { passes.push_back(i); });
    EXPECT_TRUE(passes.empty()) << "a loop from 1 to 0 has no pass";
}

TEST_F(StepRunnerTest, WithoutARunnerAFailurePassesToTheCaller)
{
    ExpectSameFailure(FailureOf([] { Step(nullptr, 100, [] { throw ForeignFailure(); }); }),
                      ForeignFailure());
    ExpectSameFailure(
        FailureOf([] { cindervale::Test(nullptr, 102, []() -> bool { throw ForeignFailure(); }); }),
        ForeignFailure());
    // With one, the same failure is reported under the caller's step and goes no further.
    EXPECT_NO_THROW(Step(&m_run, 100, [] { throw ForeignFailure(); }));
    EXPECT_EQ(m_reporter.reports, std::vector<std::string>{Report("Unable to get the Open property", 100)});
}

class ReadFailureTest : public TempDirTest
{};

// Whatever fails inside the reading steps reaches the caller as it was raised, and the file is
// closed on the way out.
TEST_F(ReadFailureTest, ForeignFailuresKeepAllFiveFields)
{
    const std::string file = writeFile("book.xls", "some bytes");
    for (const int number : {1004, int(kFileNotFound), int(kTooManyFiles)}) {
        SCOPED_TRACE(number);
        const Failure raised = ForeignFailure(number);
        bool wasOpen = false;
        ExpectSameFailure(FailureOf([&] {
                              ReadFileSteps(file, [&](platform::FileReader& reader) {
                                  wasOpen = reader.isOpen();
                                  throw raised;
                              });
                          }),
                          raised);
        EXPECT_TRUE(wasOpen);
        // The file was closed and its number given back: no writer is kept out, number 1 is free.
        EXPECT_EQ(platform::FileNumber::TakeNormal().value(), 1);
    }
    // A failure that is not a Failure becomes the runtime's one.
    ExpectSameFailure(
        FailureOf([&] { ReadFileSteps(file, [](platform::FileReader&) { throw std::bad_alloc(); }); }),
        MakeFailure(kOutOfMemory));
}

} // namespace
} // namespace cindervale::testing
