#include "ExpandArguments.h"

#include "ExpandDrop.h"
#include "Failure.h"
#include "WalkContext.h"

namespace cindervale::tools {

std::vector<std::string> ExpandArguments(const std::vector<std::string>& arguments, ErrorReporter& reporter)
{
    std::vector<std::string> rows;
    const filelist::AppendPath append = [&rows](std::string path) { rows.push_back(std::move(path)); };
    for (const std::string& argument : arguments) {
        // Each argument is a drop of its own, so one unreadable folder does not end the others.
        filelist::WalkContext context(reporter);
        try {
            filelist::ExpandDrop({argument}, context, append);
        } catch (...) {
            reporter.showReport(argument + ": " + CurrentFailure().description);
        }
    }
    return rows;
}

} // namespace cindervale::tools
