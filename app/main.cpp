// The program's entry routine: single-instance check, settings, windows, data module,
// message loop; after the loop the windows, the connection and the settings are released
// (the settings are saved on the way out).

#include "app/command_line.h"
#include "app/main_window.h"
#include "app/main_window_wiring.h"
#include "app/program_windows.h"
#include "app/quit_on_signal.h"
#include "app/user_commands.h"
#include "core/accessibility.h"
#include "core/logging.h"
#include "core/message_box.h"
#include "core/program_folder.h"
#include "core/settings.h"
#include "db/dbhouse.h"
#include "platform/single_instance.h"
#include "scheduler/terminal_modes.h"

#include "chimecast_version.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTimer>
#include <QTranslator>

#include <cstdio>
#include <memory>

int main(int argc, char *argv[])
{
    // Answered before anything else, so it works without a display or a program folder.
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    const CommandLine command = parseCommandLine(args);
    switch (command.action) {
    case CommandLineAction::Help: std::fputs(usageText().toUtf8().constData(), stdout); return 0;
    case CommandLineAction::Version: std::printf("chimecast %s\n", CHIMECAST_VERSION); return 0;
    case CommandLineAction::Usage:
        std::fprintf(stderr, "chimecast: 未知的选项或参数“%s”\n%s", command.unknown.toUtf8().constData(),
                     usageText().toUtf8().constData());
        return 2;
    case CommandLineAction::Window:
    case CommandLineAction::Terminal:
    case CommandLineAction::Users: break;
    }
    installLogMessagePattern();
    if (command.action == CommandLineAction::Terminal) {
        QCoreApplication terminal(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("chimecast"));
        QString out, err;
        const int rc = runTerminalMode(QCoreApplication::arguments().mid(1), out, err);
        std::fputs(out.toUtf8().constData(), stdout);
        std::fputs(err.toUtf8().constData(), stderr);
        return rc;
    }
    if (command.action == CommandLineAction::Users) {
        QCoreApplication terminal(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("chimecast"));
        QString out, err;
        const int rc = runUserCommand(QCoreApplication::arguments().mid(1), terminalPasswordIo(), out, err);
        std::fputs(out.toUtf8().constData(), stdout);
        std::fputs(err.toUtf8().constData(), stderr);
        return rc;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("chimecast"));
    QApplication::setQuitOnLastWindowClosed(false);
    installAccessibleNames();
    // Qt's own texts (Yes/No, the file and folder dialogs) in Chinese, like the program's.
    QTranslator qtTexts;
    if (qtTexts.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);
    else
        qCWarning(lcApp) << "Qt's Chinese texts (qtbase_zh_CN) are missing";

    // A second start shows the running instance's window and ends before it touches
    // the settings, the database or the play-list file.
    SingleInstance instance;
    if (!instance.acquire()) {
        qCInfo(lcApp) << "another instance already runs on this program folder; asked it to show its window";
        instance.askRunningToShow(800);
        return 0;
    }
    if (!quitOnTerminationSignals())
        qCWarning(lcApp) << "cannot catch termination signals";

    QString folderError;
    const bool folderReady = ensureProgramFolder(&folderError);
    if (!folderReady)
        qCWarning(lcApp).noquote() << folderError;

    qCInfo(lcApp).noquote() << QStringLiteral("chimecast %1 starting, program folder %2")
                                   .arg(QString::fromLatin1(CHIMECAST_VERSION), programFolder());
    appSettings();

    auto windows = std::make_unique<ProgramWindows>();
    MainWindowWiring *wiring = &windows->wiring();

    TForm1 *main = &windows->main();
    QObject::connect(&instance, &SingleInstance::showRequested, main, &TForm1::showFromOtherInstance);
    QObject::connect(main, &TForm1::closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    if (!folderReady)
        MessageBox::notice(main, QStringLiteral("程序文件夹无法建立：%1").arg(folderError));
    if (appSettings().loadFailed())
        MessageBox::notice(main, QStringLiteral("设置文件无法读取，使用默认设置：%1").arg(appSettings().filePath()));

    // Shown from inside the message loop, so the start-up sequence (and any box it shows)
    // runs in the loop and a termination signal can always end it.
    ProgramWindows *all = windows.get();
    QTimer::singleShot(0, main, [main, wiring, all] {
        main->show();
        wiring->startScheduler();
        all->startWebConsole();
    });
    const int rc = QApplication::exec();

    windows.reset();
    destroyDbhouse();
    destroyAppSettings();
    return rc;
}
