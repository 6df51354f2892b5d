#include "ExpandArguments.h"

#include "ExpandDrop.h"
#include "Failure.h"
#include "NormalizePath.h"
#include "WalkContext.h"

namespace cindervale::tools {

namespace {

// A walk's folder text ("dir//sub/") as a report names it ("dir/sub").
std::string FolderAsGiven(const std::string& folder)
{
    std::string path = filelist::NormalizePath(folder);
    if (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

} // namespace

Failure LineBreakFailure()
{
    return Failure(kBadFileNameOrNumber, "cindervale-words", "Bad file name: a row cannot hold a line break");
}

void ArgumentExpander::add(const std::string& argument)
{
    if (argument == "-") {
        m_expanded.rows.push_back(argument);
        return;
    }
    if (argument.find_first_of("\n\r") != std::string::npos) {
        m_reporter.fileFailed(argument, LineBreakFailure());
        return;
    }
    // Each argument is a drop of its own, so one failing folder does not end the others.
    ToolReporter& reporter = m_reporter;
    reporter.setItem(argument);
    filelist::WalkContext context(reporter);
    context.setFolderFailureHandler([&reporter](const std::string& folder, const Failure& failure) {
        reporter.fileFailed(FolderAsGiven(folder), failure);
    });
    const filelist::AppendPath append = [this](std::string path) {
        m_expanded.rows.push_back(std::move(path));
    };
    try {
        filelist::ExpandDrop({argument}, context, append);
    } catch (...) {
        reporter.fileFailed(argument, CurrentFailure());
    }
    m_expanded.filesLeftOut += context.filesLeftOut();
}

} // namespace cindervale::tools
