#pragma once
// The web console's accounts from the command line: --add-user NAME --role admin|edit|view,
// --remove-user NAME, --list-users. They work on the accounts where the timetables live (the
// timetable server when the settings name one, else the local file), and run beside a running
// program. A password is read from the terminal twice without echo, or once from standard
// input when that is not a terminal; it is never taken as an argument.

#include <QString>
#include <QStringList>

#include <functional>

// True when the arguments ask for one of the account commands.
bool isUserCommand(const QStringList &args);

struct UserCommandIo
{
    // Reads a password: `prompt` shown on the terminal; nullopt-like empty with ok=false at the
    // end of input.
    std::function<bool(const QString &prompt, QString *password)> readPassword;
    bool interactive = false; // the password comes from a terminal: asked twice
};

// Runs the command on the program folder's database; the exit code (0 done, 1 refused, 2 usage
// or database error), with what to print in `out` and `err`.
int runUserCommand(const QStringList &args, const UserCommandIo &io, QString &out, QString &err);

// Reads passwords from standard input: without echo from a terminal, else one line.
UserCommandIo terminalPasswordIo();
