// The space collapse under failing memory: each failing step is reported with its own number
// and the collapse goes on by the resume rule, never raising to its caller. The failures are
// real ones: this test program's operator new fails the allocation it is told to.
#include "EngineTestSupport.h"

#include "SpaceCollapse.h"
#include "StepRunner.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <set>

namespace {
// Allocations still to succeed before one fails; -1 when none is to fail.
std::atomic<long> g_allocationsBeforeFailure{-1};
} // namespace

void* operator new(std::size_t size)
{
    if (g_allocationsBeforeFailure.load() >= 0 && g_allocationsBeforeFailure.fetch_sub(1) == 0)
        throw std::bad_alloc();
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
// Not inlined: GCC would otherwise see free() given what operator new returned, not knowing that
// this operator new is malloc().
[[gnu::noinline]] void operator delete(void* p) noexcept
{
    std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace cindervale::testing {
namespace {

std::string ReportFor(int step)
{
    return ErrorReportText("Out of memory", location::kCollapse, step);
}

TEST(CollapseFailureTest, EachFailingStepIsReportedAndTheCollapseGoesOn)
{
    const std::u16string original = u"   alpha    beta   ";
    const std::u16string collapsed = u"alpha beta";
    std::set<int> stepsSeen;
    for (long k = 0;; ++k) {
        RecordingReporter reporter;
        std::u16string text = original;
        std::u16string result;
        g_allocationsBeforeFailure = k;
        EXPECT_NO_THROW(result = RemoveAllSpacesExceptForSingleSpaceBetweenWords(text, reporter)) << k;
        const bool failed = g_allocationsBeforeFailure.exchange(-1) < 0;
        if (!failed)
            break; // the collapse made fewer than k + 1 allocations: every one has failed once

        SCOPED_TRACE(::testing::Message() << "allocation " << k << " failed");
        ASSERT_LE(reporter.reports.size(), 1u);
        if (reporter.reports.empty()) {
            // Too early even for a report: nothing done, nothing raised.
            EXPECT_EQ(text, original);
            EXPECT_EQ(result, u"");
            continue;
        }
        const std::string& report = reporter.reports.front();
        int step = 0;
        for (const int candidate : {100, 102, 104, 106, 108}) {
            if (report == ReportFor(candidate))
                step = candidate;
        }
        ASSERT_NE(step, 0) << "unexpected report: " << report;
        stepsSeen.insert(step);
        switch (step) {
        case 102: // the pass is made again after the test of 100
            EXPECT_EQ(text, collapsed);
            EXPECT_EQ(result, collapsed);
            break;
        case 104: // the leading space stays, the rest goes on
            EXPECT_EQ(text, u" alpha beta");
            EXPECT_EQ(result, u" alpha beta");
            break;
        case 106:
            EXPECT_EQ(text, u"alpha beta ");
            EXPECT_EQ(result, u"alpha beta ");
            break;
        case 108: // the caller's text holds the result; the returned value was never set
            EXPECT_EQ(text, collapsed);
            EXPECT_EQ(result, u"");
            break;
        default:
            ADD_FAILURE() << "step " << step << " cannot fail on memory";
        }
    }
    EXPECT_EQ(stepsSeen, (std::set<int>{102, 104, 106, 108})) << "every allocating step was made to fail";
}

} // namespace
} // namespace cindervale::testing
