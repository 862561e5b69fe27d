/*
 * Handles the account commands in a fixed order: it checks the arguments, reads and hashes the
 * password before the database is touched, and only then opens the program folder's database,
 * attaches the timetable server named by the settings and applies the change through UserStore. A
 * refused password or usage error therefore leaves the accounts as they were. terminalPasswordIo
 * supplies the password reader, which tests can replace.
 */
#include "app/user_commands.h"

#include "core/program_folder.h"
#include "core/settings.h"
#include "db/dbhouse.h"
#include "db/shared_server.h"
#include "db/statement.h"
#include "db/user_store.h"
#include "scheduler/shared_timetable.h"
#include "web/credentials.h"

#include <cstdio>
#include <iostream>
#include <string>

#include <termios.h>
#include <unistd.h>

namespace {

// Appended to err for any malformed argument list, always with exit code 2.
const QString usage = QStringLiteral(
    "用法：chimecast --add-user 用户名 --role admin|edit|view | --remove-user 用户名 | --list-users\n");
// Checked on the first entry, before any second entry is asked for.
constexpr int kMinPasswordLength = 8;

} // namespace

bool isUserCommand(const QStringList &args)
{
    // Only the first argument decides; runUserCommand treats anything other than add or remove as
    // the list command, so callers test this first.
    return !args.isEmpty() && (args.first() == QStringLiteral("--add-user") ||
                               args.first() == QStringLiteral("--remove-user") ||
                               args.first() == QStringLiteral("--list-users"));
}

int runUserCommand(const QStringList &args, const UserCommandIo &io, QString &out, QString &err)
{
    const QString command = args.value(0);
    const bool add = command == QStringLiteral("--add-user");
    const bool remove = command == QStringLiteral("--remove-user");
    std::optional<UserRole> role;
    if (add) {
        // Exactly four arguments, for example --add-user anna --role edit; a name starting with
        // '-' is refused, and an unknown role leaves role empty and gives the usage text.
        if (args.size() != 4 || args.at(2) != QStringLiteral("--role") || args.at(1).startsWith(QLatin1Char('-')) ||
            !(role = roleFromText(args.at(3)))) {
            err += usage;
            return 2;
        }
    } else if (remove ? args.size() != 2 || args.at(1).startsWith(QLatin1Char('-')) : args.size() != 1) {
        err += usage;
        return 2;
    }
    // For the list command value(1) is empty, which is why the check below applies only to add and
    // remove; trimming turns " anna " into anna and an all-space name into an empty, refused one.
    const QString name = args.value(1).trimmed();
    if ((add || remove) && (name.isEmpty() || name.size() > 64)) {
        err += QStringLiteral("用户名无效！\n");
        return 2;
    }

    QString hash;
    if (add) {
        QString first;
        if (!io.readPassword(QStringLiteral("用户%1的密码：").arg(name), &first)) {
            err += QStringLiteral("没有读到密码！\n");
            return 1;
        }
        if (first.size() < kMinPasswordLength) {
            err += QStringLiteral("密码至少要%1个字符！\n").arg(kMinPasswordLength);
            return 1;
        }
        // A second entry is asked only at a terminal; piped input gives a single line.
        if (io.interactive) {
            QString second;
            if (!io.readPassword(QStringLiteral("再输入一次："), &second) || second != first) {
                err += QStringLiteral("两次输入的密码不一样！\n");
                return 1;
            }
        }
        hash = hashPassword(first);
        // An empty hash is the failure signal, and nothing has been written yet.
        if (hash.isEmpty()) {
            err += QStringLiteral("密码无法加密保存！\n");
            return 1;
        }
    }

    // The folder must exist before the database file under dat can be opened.
    if (!ensureProgramFolder(nullptr)) {
        err += QStringLiteral("程序文件夹无法建立！\n");
        return 2;
    }
    Tdbhouse db;
    QString why;
    if (!db.open(programPath(QStringLiteral("dat/qvrDemo.db")), &why)) {
        err += QStringLiteral("数据库无法打开：%1\n").arg(why);
        return 2;
    }
    db.attachServer(serverFromSettings(appSettings()));
    if (SharedServer *server = db.server()) {
        QString serverWhy;
        // A failed connection refuses add and remove with exit 2, so no account change lands only
        // in the local copy; listing goes on with the database as attached.
        if (!server->connect(&serverWhy) && (add || remove)) {
            err += QStringLiteral("时间表服务器无法连接，用户没有改动：%1\n").arg(serverWhy);
            return 2;
        }
    }
    try {
        UserStore users(db);
        if (add) {
            // Looked up before save so the message can say updated or added; save on an existing
            // name replaces its role and hash.
            const bool existed = users.user(name).has_value();
            users.save(name, *role, hash);
            out += QStringLiteral("%1用户%2（%3）。\n").arg(existed ? QStringLiteral("已更新") : QStringLiteral("已添加"), name,
                                                          roleLabel(*role));
            return 0;
        }
        if (remove) {
            // False when no such user, giving exit 1.
            if (!users.remove(name)) {
                err += QStringLiteral("没有用户%1！\n").arg(name);
                return 1;
            }
            out += QStringLiteral("已删除用户%1。\n").arg(name);
            return 0;
        }
        const QList<UserAccount> all = users.users();
        if (all.isEmpty())
            out += QStringLiteral("还没有用户。\n");
        // One tab-separated line per account: name, role text, role label.
        for (const UserAccount &u : all)
            out += QStringLiteral("%1\t%2\t%3\n").arg(u.name, roleText(u.role), roleLabel(u.role));
        return 0;
    } catch (const DbError &e) {
        err += QStringLiteral("%1\n").arg(e.userText());
        return 2;
    }
}

UserCommandIo terminalPasswordIo()
{
    UserCommandIo io;
    // Decided once and captured by value, so every prompt behaves the same.
    io.interactive = isatty(STDIN_FILENO) != 0;
    const bool interactive = io.interactive;
    io.readPassword = [interactive](const QString &prompt, QString *password) {
        // Zeroed, and filled and restored only at a terminal.
        termios saved{};
        if (interactive) {
            std::fputs(prompt.toUtf8().constData(), stderr);
            std::fflush(stderr);
            tcgetattr(STDIN_FILENO, &saved);
            termios quiet = saved;
            // Only echo is cleared; TCSAFLUSH also drops input typed before the prompt.
            quiet.c_lflag &= ~tcflag_t(ECHO);
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        }
        std::string line;
        const bool got = static_cast<bool>(std::getline(std::cin, line));
        if (interactive) {
            // Restored even when getline failed; the newline stands in for the unechoed Enter.
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
            std::fputs("\n", stderr);
        }
        // A CRLF line such as secret12 followed by CR becomes secret12.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        *password = QString::fromStdString(line);
        // Wiped from the buffer it came through.
        std::fill(line.begin(), line.end(), '\0');
        return got;
    };
    return io;
}
