/*
 * Builds the calendar import dialog: the user picks an .ics file and rules that map summary words
 * to timetables, and every change to the file or the rules rebuilds the preview. updatePreview
 * reads the file from today to two years ahead, asks previewImport what each date would become,
 * and keeps the result in import_ with fileOk_. importNow hands that same import_ to applyImport,
 * so what gets written is what the preview last showed. Database failures are shown in the summary
 * line or in a message box and are not thrown out of the dialog.
 */
#include "editors/calendar_import_dialog.h"

#include "core/clock.h"
#include "core/logging.h"
#include "core/message_box.h"
#include "db/stores.h"

#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The accessible name is the button's visible text.
QPushButton *makeButton(QWidget *parent, const char *name, const QString &text)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAccessibleName(text);
    return b;
}

// Only the editable flag is cleared, so the item stays selectable.
QTableWidgetItem *readOnly(const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

} // namespace

CalendarImportDialog::CalendarImportDialog(StoreSet &stores, QWidget *parent)
    : QDialog(parent),
      stores_(stores)
{
    setObjectName(QStringLiteral("CalendarImportDialog"));
    setWindowTitle(QStringLiteral("从日历文件导入"));
    resize(760, 560);
    // A failed read leaves the list empty and the dialog still opens; only the warning records it.
    try {
        timetables_ = stores_.timetables.timetableNames();
    } catch (const DbError &e) {
        qCWarning(lcDb).noquote() << QStringLiteral("timetable names not read: %1").arg(e.text());
    }
    // "无" is appended last, so a new rule defaults to the first timetable name, or to "无" when the
    // names could not be read.
    timetables_.append(QStringLiteral("无"));

    auto *fileLabel = new QLabel(QStringLiteral("日历文件："), this);
    fileEdit = new QLineEdit(this);
    fileEdit->setObjectName(QStringLiteral("calendarFile"));
    fileLabel->setBuddy(fileEdit);
    chooseButton = makeButton(this, "chooseCalendarFile", QStringLiteral("选择文件..."));

    auto *rulesLabel =
        new QLabel(QStringLiteral("日程默认导入为节假日（不播放）；摘要包含下列词语的日程导入为特殊日，播放所选的时间表："), this);
    rulesLabel->setWordWrap(true);
    rulesTable = new QTableWidget(0, 2, this);
    rulesTable->setObjectName(QStringLiteral("calendarRules"));
    rulesTable->setAccessibleName(QStringLiteral("导入规则"));
    rulesTable->setHorizontalHeaderLabels({QStringLiteral("摘要包含"), QStringLiteral("时间表")});
    rulesTable->horizontalHeader()->setStretchLastSection(true);
    rulesTable->setMaximumHeight(120);
    rulesLabel->setBuddy(rulesTable);
    addRuleButton = makeButton(this, "addCalendarRule", QStringLiteral("添加规则"));
    removeRuleButton = makeButton(this, "removeCalendarRule", QStringLiteral("删除规则"));

    summaryLabel = new QLabel(QStringLiteral("请选择日历文件（.ics）。"), this);
    summaryLabel->setObjectName(QStringLiteral("calendarSummary"));
    summaryLabel->setWordWrap(true);
    previewTable = new QTableWidget(0, 5, this);
    previewTable->setObjectName(QStringLiteral("calendarPreview"));
    previewTable->setAccessibleName(QStringLiteral("导入预览"));
    previewTable->setHorizontalHeaderLabels({QStringLiteral("日期"), QStringLiteral("星期"), QStringLiteral("现在"),
                                             QStringLiteral("导入后"), QStringLiteral("日程")});
    previewTable->horizontalHeader()->setStretchLastSection(true);
    previewTable->verticalHeader()->hide();
    previewTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    previewTable->setEditTriggers(QAbstractItemView::NoEditTriggers);

    importButton = makeButton(this, "importCalendar", QStringLiteral("导入"));
    cancelButton = makeButton(this, "cancelCalendarImport", QStringLiteral("取消"));
    importButton->setEnabled(false);

    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(fileLabel);
    fileRow->addWidget(fileEdit, 1);
    fileRow->addWidget(chooseButton);
    auto *ruleButtons = new QVBoxLayout;
    ruleButtons->addWidget(addRuleButton);
    ruleButtons->addWidget(removeRuleButton);
    ruleButtons->addStretch(1);
    auto *rulesRow = new QHBoxLayout;
    rulesRow->addWidget(rulesTable, 1);
    rulesRow->addLayout(ruleButtons);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(importButton);
    buttons->addWidget(cancelButton);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(fileRow);
    layout->addWidget(rulesLabel);
    layout->addLayout(rulesRow);
    layout->addWidget(summaryLabel);
    layout->addWidget(previewTable, 1);
    layout->addLayout(buttons);

    // Only a non-empty pick replaces the path and rebuilds the preview; cancelling the file dialog
    // leaves everything as it was.
    connect(chooseButton, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("选择日历文件"), fileEdit->text(),
                                                          QStringLiteral("日历文件 (*.ics);;所有文件 (*)"));
        if (!path.isEmpty()) {
            fileEdit->setText(path);
            updatePreview();
        }
    });
    // A typed path is previewed once editing finishes (Enter or focus leaving), not on every
    // keystroke.
    connect(fileEdit, &QLineEdit::editingFinished, this, &CalendarImportDialog::updatePreview);
    connect(addRuleButton, &QPushButton::clicked, this, [this] {
        addRule({}, timetables_.value(0));
        // The word is what the user types next.
        rulesTable->setCurrentCell(rulesTable->rowCount() - 1, 0);
        rulesTable->editItem(rulesTable->item(rulesTable->rowCount() - 1, 0));
    });
    connect(removeRuleButton, &QPushButton::clicked, this, [this] {
        const int row = rulesTable->currentRow();
        if (row >= 0) {
            rulesTable->removeRow(row);
            updatePreview();
        }
    });
    // Editing a rule's word emits itemChanged and rebuilds the preview; addRule blocks this while
    // it fills a row.
    connect(rulesTable, &QTableWidget::itemChanged, this, [this] { updatePreview(); });
    connect(importButton, &QPushButton::clicked, this, &CalendarImportDialog::importNow);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

void CalendarImportDialog::addRule(const QString &word, const QString &timetable)
{
    // The table's signals stay blocked until this method returns, so filling the row causes no
    // itemChanged preview and updatePreview runs once, at the end.
    const QSignalBlocker block(rulesTable);
    const int row = rulesTable->rowCount();
    rulesTable->insertRow(row);
    rulesTable->setItem(row, 0, new QTableWidgetItem(word));
    auto *box = new QComboBox(rulesTable);
    box->setAccessibleName(QStringLiteral("规则的时间表"));
    box->addItems(timetables_);
    box->setCurrentText(timetable);
    // Choosing another timetable for a rule also rebuilds the preview; the table takes the box as
    // its cell widget.
    connect(box, &QComboBox::currentTextChanged, this, [this] { updatePreview(); });
    rulesTable->setCellWidget(row, 1, box);
    updatePreview();
}

QList<MappingRule> CalendarImportDialog::rules() const
{
    QList<MappingRule> out;
    for (int row = 0; row < rulesTable->rowCount(); ++row) {
        const QTableWidgetItem *word = rulesTable->item(row, 0);
        const auto *box = qobject_cast<QComboBox *>(rulesTable->cellWidget(row, 1));
        // Words are trimmed, and a row whose word is blank is left out, so a freshly added rule
        // changes nothing until a word is typed.
        if (word && box && !word->text().trimmed().isEmpty())
            out.append({word->text().trimmed(), box->currentText()});
    }
    return out;
}

void CalendarImportDialog::updatePreview()
{
    // The previous preview is cleared first, so every early return below leaves the import button
    // disabled and importNow refusing.
    import_ = CalendarImport();
    fileOk_ = false;
    previewTable->setRowCount(0);
    importButton->setEnabled(false);
    const QString path = fileEdit->text().trimmed();
    if (path.isEmpty()) {
        summaryLabel->setText(QStringLiteral("请选择日历文件（.ics）。"));
        return;
    }
    const QDate today = appClock().now().date();
    // Events are read from today up to two years ahead; the file result also counts the past
    // events left out.
    const CalendarFile file = readCalendarFile(path, today, today.addYears(2));
    if (!file.ok) {
        summaryLabel->setText(QStringLiteral("<span style='color:#c00000'>日历文件无法导入：%1</span>")
                                  .arg(file.errorText().toHtmlEscaped()));
        qCWarning(lcDb).noquote() << QStringLiteral("calendar file %1 refused: %2").arg(path, file.errorText());
        return;
    }
    try {
        // On DbError fileOk_ stays false and the import button stays disabled.
        import_ = previewImport(stores_.calendar, file.events, rules());
    } catch (const DbError &e) {
        summaryLabel->setText(QStringLiteral("数据库操作失败：%1").arg(e.userText()));
        return;
    }
    // The count of past events left out comes from the file result and is set after previewImport
    // returns, overwriting what that gave.
    import_.pastLeftOut = file.pastLeftOut;
    fileOk_ = true;
    // With 12 dates in the file, 3 of them changing and 2 past events left out, the summary reads
    // "文件中有12个日期，其中3个日期会改变（已过去的2个日程不导入）。点“导入”写入。".
    QString text = QStringLiteral("文件中有%1个日期，其中%2个日期会改变").arg(import_.dates).arg(import_.changes.size());
    if (import_.pastLeftOut > 0)
        text += QStringLiteral("（已过去的%1个日程不导入）").arg(import_.pastLeftOut);
    summaryLabel->setText(text + QStringLiteral("。点“导入”写入。"));
    // Only the dates that change are listed, one row each: date, weekday, current and new
    // assignment, the event's summary.
    previewTable->setRowCount(int(import_.changes.size()));
    for (int row = 0; row < import_.changes.size(); ++row) {
        const PreviewDay &d = import_.changes.at(row);
        previewTable->setItem(row, 0, readOnly(d.date.toString(QStringLiteral("yyyy-MM-dd"))));
        previewTable->setItem(row, 1, readOnly(d.now.weekday));
        previewTable->setItem(row, 2, readOnly(d.now.describe()));
        previewTable->setItem(row, 3, readOnly(d.after.describe()));
        previewTable->setItem(row, 4, readOnly(d.summary));
    }
    previewTable->resizeColumnsToContents();
    // Whether the button is enabled depends on import_.ranges being non-empty, not on
    // import_.changes.
    importButton->setEnabled(!import_.ranges.isEmpty());
}

void CalendarImportDialog::importNow()
{
    // The button's conditions are checked again, so no import runs on a failed or cleared preview.
    if (!fileOk_ || import_.ranges.isEmpty())
        return;
    int added = 0;
    try {
        // On DbError the dialog stays open with its preview, so the user can try again.
        added = applyImport(stores_.calendar, import_);
    } catch (const DbError &e) {
        qCWarning(lcDb).noquote() << QStringLiteral("calendar import failed: %1").arg(e.text());
        MessageBox::information(this, QStringLiteral("导入失败，没有写入任何日期：%1").arg(e.userText()));
        return;
    }
    MessageBox::information(
        this, QStringLiteral("导入成功！写入%1条日期记录，%2个日期已改变。").arg(added).arg(import_.changes.size()));
    accept();
}
