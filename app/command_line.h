#pragma once
// What the command line asks for, decided before anything else starts (no display, no
// program folder needed): the window (no arguments, or only Qt's own options such as
// "-platform offscreen"), the usage, the version, or one of the terminal's modes
// (--check, --log, which check their own arguments) or the account commands (--add-user,
// --remove-user, --list-users, likewise). Anything else is a usage error.

#include <QString>
#include <QStringList>

enum class CommandLineAction {
    Window,   // run the program
    Help,     // print the usage on standard output, exit 0
    Version,  // print the version, exit 0
    Terminal, // --check, --log or --import-calendar
    Users,    // --add-user, --remove-user, --list-users (the web console's accounts)
    Usage,    // an option or argument the program does not know: the usage on standard error, exit 2
};

struct CommandLine
{
    CommandLineAction action = CommandLineAction::Window;
    QString unknown; // the first argument not understood (Usage)
};

// `args` without the program name.
CommandLine parseCommandLine(const QStringList &args);

// The usage: every option, one line each.
QString usageText();
