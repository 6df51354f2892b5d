#pragma once

#include "ToolReporter.h"

#include <cstddef>
#include <string>
#include <vector>

namespace cindervale::tools {

struct ExpandedArguments
{
    std::vector<std::string> rows;
    std::size_t filesLeftOut = 0; // files the folder walks left out (hidden, names that cannot be rows)
};

// The file-list rows that the command line's arguments stand for, in order, exactly as a drop
// of the same items onto the file list gives them: a folder is walked and every file in and below
// it listed; anything else is one row exactly as given, and "-" (standard input) stays "-".
// Every folder that cannot be listed is reported and the walk goes on; an argument that holds a
// line break cannot be a row and is reported instead. Arguments are added one at a time, so that
// a long list of names need not be held besides the rows.
class ArgumentExpander
{
public:
    explicit ArgumentExpander(ToolReporter& reporter) : m_reporter(reporter) {}

    void add(const std::string& argument);

    // The rows of every argument added.
    ExpandedArguments take() { return std::move(m_expanded); }

private:
    ToolReporter& m_reporter;
    ExpandedArguments m_expanded;
};

// The failure of an argument that holds a line break or carriage return.
Failure LineBreakFailure();

} // namespace cindervale::tools
