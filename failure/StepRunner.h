#pragma once

#include "ErrorReport.h"
#include "Failure.h"

#include <cstdint>
#include <string>
#include <utility>

namespace cindervale {

// Runs the numbered steps of one operation under the resume rule: a failing step shows the
// error report with the operation's location and the step's number, and the operation goes on
// with the step that follows. Handlers list their steps; this class holds the rule.
class StepRunner
{
public:
    StepRunner(ErrorReporter& reporter, std::string location)
        : m_reporter(reporter), m_location(std::move(location))
    {}

    const std::string& location() const { return m_location; }

    // One step. Returns false when it failed (and was reported); the step's results are
    // whatever it stored before the failing action.
    template <class Action> bool step(int number, Action&& action)
    {
        try {
            std::forward<Action>(action)();
            return true;
        } catch (...) {
            report(number);
            return false;
        }
    }

    // The test of a conditional. A failing test counts as passed: the then-branch follows.
    template <class Predicate> bool test(int number, Predicate&& predicate)
    {
        try {
            return static_cast<bool>(std::forward<Predicate>(predicate)());
        } catch (...) {
            report(number);
            return true;
        }
    }

    // A step that computes a value; on failure the target keeps its former value.
    template <class T, class Compute> bool assign(int number, T& target, Compute&& compute)
    {
        try {
            target = std::forward<Compute>(compute)();
            return true;
        } catch (...) {
            report(number);
            return false;
        }
    }

    // A counted loop "for i = first to last" whose header (numbered headerStep) computes last.
    // A failing header goes on into the body, which then runs once with i = first; the loop
    // ends after that pass, as its bounds were never set.
    template <class Last, class Body> void loop(int headerStep, std::int64_t first, Last&& last, Body&& body)
    {
        std::int64_t end = first;
        bool headerFailed = false;
        try {
            end = static_cast<std::int64_t>(std::forward<Last>(last)());
        } catch (...) {
            report(headerStep);
            headerFailed = true;
        }
        if (headerFailed) {
            body(first);
            return;
        }
        for (std::int64_t i = first; i <= end; ++i)
            body(i);
    }

    // Reports the failure being handled as a failure of the given step.
    void report(int number) { ErrorReport(m_reporter, CurrentFailure(), m_location, number); }

private:
    ErrorReporter& m_reporter;
    std::string m_location;
};

// A numbered step under an optional runner: reported and resumed as the runner says when there
// is one; without one, a failure simply propagates to the caller.
template <class Action> void Step(StepRunner* runner, int number, Action&& action)
{
    if (runner != nullptr)
        runner->step(number, std::forward<Action>(action));
    else
        action();
}

template <class Predicate> bool Test(StepRunner* runner, int number, Predicate&& predicate)
{
    if (runner != nullptr)
        return runner->test(number, std::forward<Predicate>(predicate));
    return static_cast<bool>(predicate());
}

// Location texts of the operations that report failures.
namespace location {
inline constexpr const char* kForm1 = "in Vantrove2021/08/31.Form1.";
inline std::string Form1(const char* procedure)
{
    return std::string(kForm1) + procedure + " ";
}
inline constexpr const char* kCollapse =
    "in Vantrove2021/08/31.Main.RemoveAllSpacesExceptForSingleSpaceBetweenWords ";
inline constexpr const char* kGetSubDirectories = "in Mossglen2021/08/31.AddFolder.GetSubDirectories2016 ";
} // namespace location

} // namespace cindervale
