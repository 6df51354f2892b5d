/*
 * Turns the command line into one StartupArguments value in a single pass. Options are recognised
 * until a bare "--"; help and version end the pass at once; every other non-empty argument becomes
 * an absolute, cleaned path. An unknown option is only recorded, and at the end it turns the
 * result into Usage with no files. The three text functions give the fixed texts the caller prints
 * for Help, Version and Usage.
 */
#include "StartupArguments.h"

namespace cindervale {

StartupArguments ParseStartupArguments(const QStringList& arguments, const QDir& workingFolder)
{
    StartupArguments result;
    bool options = true;
    for (const QString& argument : arguments) {
        if (options && argument == QLatin1String("--")) {
            options = false;
            continue;
        }
        // A lone "-" is too short to be an option and is taken as a file, as is anything after
        // "--".
        if (options && argument.size() > 1 && argument.startsWith(QLatin1Char('-'))) {
            if (argument == QLatin1String("-h") || argument == QLatin1String("--help"))
                return {StartupArguments::Help, {}, {}};
            if (argument == QLatin1String("-V") || argument == QLatin1String("--version"))
                return {StartupArguments::Version, {}, {}};
            // Kept to report until the end: a later --help still answers.
            if (result.message.isEmpty())
                result.message = QStringLiteral("unrecognized option '%1'").arg(argument);
            continue;
        }
        // Empty arguments are skipped. In /home/u, "../x//y.xls" becomes /home/x/y.xls, and an
        // absolute argument keeps its own folder.
        if (!argument.isEmpty())
            result.files << QDir::cleanPath(workingFolder.absoluteFilePath(argument));
    }
    // With -q -z the message names -q, the first unknown option, and any files given alongside are
    // dropped.
    if (!result.message.isEmpty()) {
        result.kind = StartupArguments::Usage;
        result.files.clear();
    }
    return result;
}

QString HelpText()
{
    return QStringLiteral(
        "usage: cindervale [OPTION]... [--] [FILE]...\n"
        "\n"
        "Opens the Cindervale window, which salvages the readable words of damaged files\n"
        "(spreadsheet workbooks above all). Each FILE starts in its file list, as \"Add Excel\n"
        "Files\" adds it; without FILE the window starts with the list it always starts with.\n"
        "\n"
        "  -h, --help     show this text and exit\n"
        "  -V, --version  show the version and exit\n"
        "\n"
        "Qt's own options are taken too, among them -platform NAME, -display DISPLAY and\n"
        "-style NAME. At start-up a spreadsheet program (localc, libreoffice, soffice or\n"
        "gnumeric) must start; without one the window says so and the program ends.\n"
        "Exit status: 0 the window was closed or no spreadsheet program started, 1 the window\n"
        "could not start, 2 usage error.\n");
}

QString VersionText()
{
    // CINDERVALE_VERSION must be defined as a string literal at build time, because it is joined
    // to the text as an adjacent literal.
    return QStringLiteral("cindervale (Cindervale) " CINDERVALE_VERSION "\n");
}

QString UsageHint()
{
    return QStringLiteral("usage: cindervale [OPTION]... [--] [FILE]...\n"
                          "Try 'cindervale --help' for more information.\n");
}

} // namespace cindervale
