#pragma once

#include <QDir>
#include <QString>
#include <QStringList>

namespace cindervale {

// What the window's command line asks for, once Qt has taken its own options (-platform, -style,
// ...) out of it.
struct StartupArguments
{
    enum Kind
    {
        Run,     // start the window with files in its file list
        Help,    // print HelpText() and end
        Version, // print VersionText() and end
        Usage    // print message and UsageHint() on standard error and end with status 2
    };
    Kind kind = Run;
    QStringList files; // absolute and clean, in the order given (Run)
    QString message;   // what was wrong (Usage)
};

// Reads the arguments after the program's name: -h/--help, -V/--version, "--" ending the
// options, and files. A relative file is taken from workingFolder, as a shell gives it; "." and
// ".." parts and doubled separators are taken out, so a row reads as the add-files dialog gives it.
StartupArguments ParseStartupArguments(const QStringList& arguments, const QDir& workingFolder);

// What --help and --version print.
QString HelpText();
QString VersionText();
// The usage line and where to read more, after a usage error's message.
QString UsageHint();

} // namespace cindervale
