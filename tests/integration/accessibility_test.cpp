// What a screen reader meets: the program's windows, made as the entry routine makes them,
// walked through the accessibility tree on every tab of the main window, in every
// auxiliary window and in every dialog the program opens on demand. Every control a user
// operates must have a name of its own (not its value, as an unnamed combo box would
// get), and no view may hide columns of its model, which assistive technology would still
// announce. Views are found by walking, so a grid added later is covered without a list.

#include "app/main_window.h"
#include "app/main_window_wiring.h"
#include "app/program_windows.h"
#include "editors/broadcast_address_query.h"
#include "editors/calendar_import_dialog.h"
#include "editors/date_picker.h"
#include "editors/programme_editor.h"
#include "editors/song_list_chooser.h"
#include "editors/song_selection.h"
#include "recorder/manual_player_window.h"
#include "recorder/record_file_dialog.h"
#include "support/program_test.h"
#include "tests/recorder/recorder_fakes.h"
#include "windows/about_window.h"
#include "windows/shutdown_notice.h"

#include <QAccessible>
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTreeView>

#include <functional>
#include <memory>

namespace {

// Roles of the controls a user operates.
bool operable(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::PushButton:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::Dial:
    case QAccessible::ProgressBar:
    case QAccessible::List:
    case QAccessible::Table:
    case QAccessible::Tree: return true;
    default: return false;
    }
}

// Roles whose children are the items of a view: named by their content, walked no further.
bool itemView(QAccessible::Role role)
{
    return role == QAccessible::List || role == QAccessible::Table || role == QAccessible::Tree;
}

QString describe(QAccessibleInterface *iface)
{
    QObject *o = iface->object();
    QString path;
    for (QObject *p = o; p; p = p->parent())
        path.prepend(
            QLatin1Char('/')
            + (p->objectName().isEmpty() ? QString::fromLatin1(p->metaObject()->className()) : p->objectName()));
    return QStringLiteral("%1 (role %2)").arg(path).arg(int(iface->role()));
}

// The problems of one visible window, through its accessibility tree.
void walk(QAccessibleInterface *iface, QStringList &problems)
{
    if (!iface || !iface->isValid() || iface->state().invisible)
        return;
    const QAccessible::Role role = iface->role();
    if (operable(role)) {
        const QString name = iface->text(QAccessible::Name).trimmed();
        const QString value = iface->text(QAccessible::Value).trimmed();
        if (name.isEmpty())
            problems.append(describe(iface) + QStringLiteral(": no name"));
        else if (role == QAccessible::ComboBox && name == value)
            problems.append(describe(iface) + QStringLiteral(": named after its value \"%1\"").arg(value));
    }
    if (auto *view = qobject_cast<QAbstractItemView *>(iface->object())) {
        const QAbstractItemModel *model = view->model();
        for (int c = 0; model && c < model->columnCount(); ++c) {
            const bool hidden = qobject_cast<QTableView *>(view)  ? static_cast<QTableView *>(view)->isColumnHidden(c)
                                : qobject_cast<QTreeView *>(view) ? static_cast<QTreeView *>(view)->isColumnHidden(c)
                                                                  : false;
            if (hidden)
                problems.append(describe(iface)
                                + QStringLiteral(": hidden column \"%1\" is announced")
                                      .arg(model->headerData(c, Qt::Horizontal).toString()));
        }
    }
    if (itemView(role))
        return;
    for (int i = 0; i < iface->childCount(); ++i)
        walk(iface->child(i), problems);
}

QStringList problemsOf(QWidget *window)
{
    QStringList problems;
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(window);
    if (!iface) {
        problems.append(window->objectName() + QStringLiteral(": no accessible interface"));
        return problems;
    }
    if (iface->text(QAccessible::Name).trimmed().isEmpty())
        problems.append(describe(iface) + QStringLiteral(": window without a name"));
    walk(iface, problems);
    return problems;
}

QStringList shown(QWidget *window)
{
    const bool wasVisible = window->isVisible();
    window->show();
    QApplication::processEvents();
    const QStringList problems = problemsOf(window);
    if (!wasVisible)
        window->hide();
    return problems;
}

class Accessibility : public ProgramTest
{
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        QAccessible::setActive(true);
        windows = std::make_unique<ProgramWindows>();
        windows->main().show(); // the start-up sequence opens the database
        windows->wiring().startScheduler();
        QApplication::processEvents();
    }
    void TearDown() override
    {
        windows.reset();
        ProgramTest::TearDown();
    }

    std::unique_ptr<ProgramWindows> windows;
};

TEST_F(Accessibility, EveryTabOfTheMainWindow)
{
    QTabWidget *tabs = windows->main().pg1;
    ASSERT_GT(tabs->count(), 0);
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        QApplication::processEvents();
        const QStringList problems = problemsOf(&windows->main());
        EXPECT_TRUE(problems.isEmpty()) << qPrintable(tabs->tabText(i)) << ":\n"
                                        << qPrintable(problems.join(QLatin1Char('\n')));
    }
}

TEST_F(Accessibility, EveryOtherWindowTheProgramMade)
{
    int walked = 0;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        // Menus and a combo box's drop-down are reached through their owners.
        if (window == &windows->main() || qobject_cast<QMenu *>(window) || window->windowType() == Qt::ToolTip
            || window->windowType() == Qt::Desktop || window->inherits("QComboBoxPrivateContainer"))
            continue;
        const QStringList problems = shown(window);
        EXPECT_TRUE(problems.isEmpty()) << qPrintable(window->objectName()) << ":\n"
                                        << qPrintable(problems.join(QLatin1Char('\n')));
        ++walked;
    }
    EXPECT_GE(walked, 8) << "control, effect, message, compact, about, help, add-folder and log windows";

    // The about window is a dialog to a screen reader, though it has no frame.
    QAccessibleInterface *about = QAccessible::queryAccessibleInterface(&windows->about());
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->role(), QAccessible::Dialog);
}

TEST_F(Accessibility, EveryDialogOpenedOnDemand)
{
    FakeMedia media;
    FakeRecorderState recorder;
    ManualPlayerContext manual;
    manual.player = [&media] { return media.make(); };
    manual.recorder = [&recorder] { return std::make_unique<FakeRecorder>(recorder); };
    const std::pair<const char *, std::function<std::unique_ptr<QWidget>()>> dialogs[] = {
        {"programme editor", [this] { return std::make_unique<TFormbjjm>(windows->stores()); }},
        {"broadcast address picker",
         [] {
             return std::make_unique<TFormgbcx>(
                 QList<Broadcast>{{1, QStringLiteral("新闻"), QStringLiteral("http://127.0.0.1:8000/news")}});
         }},
        {"song selection", [this] { return std::make_unique<TFormxzgqlb>(windows->stores()); }},
        {"song list chooser", [this] { return std::make_unique<SongListChooser>(windows->stores()); }},
        {"date picker", [] { return std::make_unique<TBrDateForm>(); }},
        {"manual player", [&manual] { return std::make_unique<TfrnMyPlay>(manual); }},
        {"recording place", [] { return std::make_unique<TFormlyts>(); }},
        {"power-off notice", [] { return std::make_unique<ShutdownNotice>(); }},
        {"calendar import",
         [this] {
             auto dialog = std::make_unique<CalendarImportDialog>(windows->stores());
             dialog->addRuleButton->click(); // a rule row with its timetable box
             return dialog;
         }},
    };
    for (const auto &[what, make] : dialogs) {
        const std::unique_ptr<QWidget> dialog = make();
        const QStringList problems = shown(dialog.get());
        EXPECT_TRUE(problems.isEmpty()) << what << ":\n" << qPrintable(problems.join(QLatin1Char('\n')));
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(dialog.get());
        ASSERT_NE(iface, nullptr) << what;
        EXPECT_EQ(iface->role(), QAccessible::Dialog) << what;
    }
}

} // namespace
