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

ExpandedArguments ExpandArguments(const std::vector<std::string>& arguments, ToolReporter& reporter)
{
    ExpandedArguments expanded;
    const filelist::AppendPath append = [&expanded](std::string path) {
        expanded.rows.push_back(std::move(path));
    };
    for (const std::string& argument : arguments) {
        if (argument == "-") {
            expanded.rows.push_back(argument);
            continue;
        }
        if (argument.find_first_of("\n\r") != std::string::npos) {
            reporter.fileFailed(argument, LineBreakFailure());
            continue;
        }
        // Each argument is a drop of its own, so one failing folder does not end the others.
        reporter.setItem(argument);
        filelist::WalkContext context(reporter);
        context.setFolderFailureHandler([&reporter](const std::string& folder, const Failure& failure) {
            reporter.fileFailed(FolderAsGiven(folder), failure);
        });
        try {
            filelist::ExpandDrop({argument}, context, append);
        } catch (...) {
            reporter.fileFailed(argument, CurrentFailure());
        }
        expanded.filesLeftOut += context.filesLeftOut();
    }
    return expanded;
}

} // namespace cindervale::tools
