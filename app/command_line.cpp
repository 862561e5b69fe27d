/*
 * Sorts the program's arguments, without the program name, into one CommandLineAction before any
 * application object exists. The checks run in a fixed order: help anywhere wins, then a lone
 * "--version", then a terminal mode or an account command, and last a loop that lets through only
 * Qt's own options. The first argument the loop refuses makes the result Usage and is kept in
 * unknown. An empty list, or one made only of Qt options, keeps the default Window.
 */
#include "app/command_line.h"

#include "app/user_commands.h"

namespace {

// Qt's own command-line options (QGuiApplication, QApplication, the X11 platform), which
// QApplication takes out of the arguments itself; the ones that take a value.
const QStringList qtOptionsWithValue = {
    QStringLiteral("platform"),   QStringLiteral("platformpluginpath"), QStringLiteral("platformtheme"),
    QStringLiteral("plugin"),     QStringLiteral("qmljsdebugger"),      QStringLiteral("qwindowgeometry"),
    QStringLiteral("geometry"),   QStringLiteral("qwindowtitle"),       QStringLiteral("title"),
    QStringLiteral("qwindowicon"), QStringLiteral("icon"),              QStringLiteral("style"),
    QStringLiteral("stylesheet"), QStringLiteral("session"),            QStringLiteral("display"),
    QStringLiteral("name"),       QStringLiteral("fn"),                 QStringLiteral("font"),
    QStringLiteral("bg"),         QStringLiteral("background"),         QStringLiteral("fg"),
    QStringLiteral("foreground"), QStringLiteral("btn"),                QStringLiteral("button"),
};
// These are Qt options without a value. Written with "=", as in "-reverse=1", one of them is
// refused.
const QStringList qtFlags = {QStringLiteral("reverse"), QStringLiteral("widgetcount"), QStringLiteral("nograb"),
                             QStringLiteral("dograb"), QStringLiteral("sync"), QStringLiteral("testability")};

// "-platform", "--platform" and "-platform=xcb" name the option "platform"; empty for an
// argument that is no option.
QString optionName(const QString &arg, bool *hasValue)
{
    QString name = arg;
    if (name.startsWith(QStringLiteral("--")))
        name = name.mid(2);
    else if (name.startsWith(QLatin1Char('-')))
        name = name.mid(1);
    else
        return {};
    // *hasValue is written only here, so for a non-option the caller's own initial value stays.
    // "--" or "-" alone gives an empty name, which neither list holds.
    const qsizetype eq = name.indexOf(QLatin1Char('='));
    *hasValue = eq >= 0;
    return eq >= 0 ? name.left(eq) : name;
}

} // namespace

CommandLine parseCommandLine(const QStringList &args)
{
    CommandLine line;
    if (args.isEmpty())
        return line;
    // This is checked before everything else, so "-h" after "--check" still prints the usage.
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        line.action = CommandLineAction::Help;
        return line;
    }
    // Only a lone "--version" counts. "--version -reverse" goes on to the loop, which names
    // "--version" as unknown.
    if (args.size() == 1 && args.first() == QStringLiteral("--version")) {
        line.action = CommandLineAction::Version;
        return line;
    }
    // Only the first argument selects a terminal mode. The same option further on reaches the loop
    // and becomes a usage error.
    if (args.first() == QStringLiteral("--check") || args.first() == QStringLiteral("--log")
        || args.first() == QStringLiteral("--import-calendar")) {
        line.action = CommandLineAction::Terminal;
        return line;
    }
    if (isUserCommand(args)) {
        line.action = CommandLineAction::Users;
        return line;
    }
    for (qsizetype i = 0; i < args.size(); ++i) {
        bool inlineValue = false;
        const QString name = optionName(args.at(i), &inlineValue);
        if (qtFlags.contains(name) && !inlineValue)
            continue;
        // A value-taking option uses up the next argument unless it is written as "-name=value".
        // For ["-platform", "offscreen"], i moves to 1 and the loop's own step ends it at 2,
        // leaving Window.
        if (qtOptionsWithValue.contains(name)) {
            if (!inlineValue)
                ++i; // its value
            if (i < args.size())
                continue;
        }
        line.action = CommandLineAction::Usage;
        // A trailing "-platform" with no value leaves i equal to the size, so qMin names the
        // option itself instead of reading past the end.
        line.unknown = args.at(qMin(i, args.size() - 1));
        return line;
    }
    return line;
}

QString usageText()
{
    return QStringLiteral(
        "用法：chimecast [选项]\n"
        "  （不带选项）            打开定时广播程序的窗口；没有显示器时在后台运行并照常播放\n"
        "  --check [yyyy-MM-dd]    检查那一天（默认明天）的节目，打印发现的问题后退出（0 全部正常，1 有问题，2 用法或数据库错误）\n"
        "  --log [yyyy-MM-dd]      以 CSV 格式打印那一天（默认今天）的播放记录后退出\n"
        "  --import-calendar 文件 [--rule 关键词=时间表]... [--apply]\n"
        "                          预览日历文件（.ics）会改变的日期；加 --apply 才导入（2 文件无法读取）\n"
        "  --add-user 用户名 --role admin|edit|view\n"
        "                          添加网页控制台的用户（或修改其权限和密码），密码从终端输入两次，或从标准输入读一行\n"
        "  --remove-user 用户名    删除网页控制台的用户\n"
        "  --list-users            列出网页控制台的用户\n"
        "  --version               打印版本号后退出\n"
        "  --help, -h              打印本说明后退出\n"
        "  -platform 名称          Qt 的选项（例如 -platform offscreen），其他 Qt 选项同样可用\n");
}
