/*
 * Shows one day's as-run records in a twelve-column grid, with a count of rows and problems below
 * it. The Context supplies the log, the opening date, tomorrow's check and the export-path
 * chooser. open sets the date; a date change or a toggle of the filter runs reload, which reads
 * the day from the log into rows_ and rebuilds the grid. Export writes those same rows as CSV, and
 * the check button runs the check and then reloads. FailedRowDelegate colours problem rows in
 * another grid by its play-state column.
 */
#include "windows/as_run_log_window.h"

#include "core/logging.h"
#include "core/message_box.h"
#include "core/program_folder.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <exception>

namespace {

// Dark red for problem rows, both in the log grid and in FailedRowDelegate.
const QColor problemColour(0xc0, 0x00, 0x00);

// Used when the Context brings no chooser; the save dialog returns an empty string on cancel,
// which exportButtonClick treats as no export.
QString defaultExportPath(QWidget *parent, const QString &suggested)
{
    return QFileDialog::getSaveFileName(parent, QStringLiteral("导出播放记录"), suggested,
                                        QStringLiteral("CSV 文件 (*.csv)"));
}

} // namespace

// reload uses c_.log without a null check, so the Context must carry a log.
AsRunLogWindow::AsRunLogWindow(Context context, QWidget *parent)
    : QDialog(parent),
      c_(std::move(context))
{
    setObjectName(QStringLiteral("AsRunLogWindow"));
    setWindowTitle(QStringLiteral("播放记录"));
    if (!c_.chooseExportPath)
        c_.chooseExportPath = defaultExportPath;

    auto *dateLabel = new QLabel(QStringLiteral("日期:"), this);
    dateEdit = new QDateEdit(this);
    dateEdit->setObjectName(QStringLiteral("dateEdit"));
    dateEdit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    dateEdit->setCalendarPopup(true);
    dateLabel->setBuddy(dateEdit);
    dateEdit->setAccessibleName(QStringLiteral("日期"));
    problemsOnly = new QCheckBox(QStringLiteral("只看问题"), this);
    problemsOnly->setObjectName(QStringLiteral("problemsOnly"));
    checkButton = new QPushButton(QStringLiteral("检查明天的节目"), this);
    checkButton->setObjectName(QStringLiteral("checkButton"));
    exportButton = new QPushButton(QStringLiteral("导出CSV"), this);
    exportButton->setObjectName(QStringLiteral("exportButton"));
    closeButton = new QPushButton(QStringLiteral("关闭"), this);
    closeButton->setObjectName(QStringLiteral("closeButton"));

    // Twelve columns, matching the twelve cells reload builds for each row.
    logGrid = new QTableWidget(0, 12, this);
    logGrid->setObjectName(QStringLiteral("logGrid"));
    logGrid->setAccessibleName(QStringLiteral("播放记录"));
    // What went to the sound device stands before the reason, which takes the width left.
    logGrid->setHorizontalHeaderLabels({QStringLiteral("时间"), QStringLiteral("时间表"), QStringLiteral("节目"),
                                        QStringLiteral("开始时间"), QStringLiteral("事件"), QStringLiteral("播放内容"),
                                        QStringLiteral("项目数"), QStringLiteral("播放秒数"), QStringLiteral("峰值"),
                                        QStringLiteral("有效值"), QStringLiteral("断音"), QStringLiteral("原因")});
    logGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    logGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    logGrid->verticalHeader()->hide();
    // Every column as wide as its content up to a cap, long texts elided with the whole text
    // as tooltip; "原因" takes the width that is left.
    fitter_ = fitColumns(logGrid, {0, true});
    summary = new QLabel(this);
    summary->setObjectName(QStringLiteral("summary"));

    auto *top = new QHBoxLayout;
    top->addWidget(dateLabel);
    top->addWidget(dateEdit);
    top->addWidget(problemsOnly);
    top->addStretch();
    top->addWidget(checkButton);
    top->addWidget(exportButton);
    top->addWidget(closeButton);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(logGrid, 1);
    layout->addWidget(summary);
    resize(900, 500);

    connect(dateEdit, &QDateEdit::dateChanged, this, &AsRunLogWindow::reload);
    connect(problemsOnly, &QCheckBox::toggled, this, &AsRunLogWindow::reload);
    connect(exportButton, &QPushButton::clicked, this, &AsRunLogWindow::exportButtonClick);
    connect(checkButton, &QPushButton::clicked, this, &AsRunLogWindow::checkButtonClick);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::close);
}

void AsRunLogWindow::open()
{
    const QDate today = c_.today ? c_.today() : QDate::currentDate();
    // setDate emits dateChanged only when the date differs, so when the date is already shown the
    // reload is called directly.
    if (dateEdit->date() == today)
        reload();
    else
        dateEdit->setDate(today); // reloads
    show();
    raise();
    activateWindow();
    Q_EMIT opened();
}

void AsRunLogWindow::reload()
{
    // Cleared first, so a day that throws shows an empty grid and the error in the summary, not
    // the previous day's rows.
    rows_.clear();
    QString error;
    try {
        rows_ = c_.log->day(dateEdit->date(), problemsOnly->isChecked());
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
        qCWarning(lcWindows).noquote() << QStringLiteral("as-run log not read: %1").arg(error);
    }
    logGrid->setRowCount(static_cast<int>(rows_.size()));
    int problems = 0;
    for (int r = 0; r < rows_.size(); ++r) {
        const AsRunRecord &rec = rows_.at(r);
        // Blank cells stand for no value: items below zero, and the five sound columns when the
        // record has no level. Seconds get one decimal, so 12.34 shows as 12.3.
        const QStringList cells = {rec.at.time().toString(QStringLiteral("HH:mm:ss")),
                                   rec.sjmc,
                                   rec.jmmc,
                                   rec.kssj,
                                   rec.event,
                                   rec.content,
                                   rec.items < 0 ? QString() : QString::number(rec.items),
                                   rec.level ? QString::number(rec.level->seconds, 'f', 1) : QString(),
                                   rec.level ? dbfsText(rec.level->peakDbfs) : QString(),
                                   rec.level ? dbfsText(rec.level->rmsDbfs) : QString(),
                                   rec.level ? QString::number(rec.level->underruns) : QString(),
                                   rec.reason};
        for (int c = 0; c < cells.size(); ++c) {
            auto *item = new QTableWidgetItem(cells.at(c));
            // Every cell of a problem row is painted red, not just the reason.
            if (rec.isProblem())
                item->setForeground(problemColour);
            logGrid->setItem(r, c, item);
        }
        if (rec.isProblem())
            ++problems;
    }
    fitter_->fit();
    if (!error.isEmpty())
        summary->setText(QStringLiteral("播放记录无法读取：%1").arg(error));
    else
        summary->setText(QStringLiteral("共%1条记录，其中%2个问题").arg(rows_.size()).arg(problems));
}

void AsRunLogWindow::exportButtonClick()
{
    // The suggested name carries the shown date in yyyy-MM-dd form and lies in the home folder.
    const QString suggested = QDir::home().filePath(
        QStringLiteral("播放记录-%1.csv").arg(dateEdit->date().toString(QStringLiteral("yyyy-MM-dd"))));
    const QString path = c_.chooseExportPath(this, suggested);
    if (path.isEmpty())
        return;
    QString error;
    // With the byte-order mark, spreadsheet programs (Excel, WPS) read the file as UTF-8
    // instead of the local code page.
    if (writeFileAtomically(path, "\xEF\xBB\xBF" + AsRunLog::csv(rows_).toUtf8(), &error)) {
        qCInfo(lcWindows).noquote() << QStringLiteral("as-run log exported to %1").arg(path);
        MessageBox::information(this, QStringLiteral("播放记录已导出！"));
    } else {
        qCWarning(lcWindows).noquote() << QStringLiteral("as-run log not exported: %1").arg(error);
        MessageBox::information(this, QStringLiteral("播放记录无法导出：%1！").arg(error));
    }
}

void AsRunLogWindow::checkButtonClick()
{
    // Without a check function the button only reloads; the reload shows any rows the check wrote
    // for the date on screen.
    if (c_.runTomorrowCheck)
        c_.runTomorrowCheck();
    reload();
}

// Colours a cell red when its row's play-state value is "未能播放" or "播放无声". The column is found by
// header title on each call, so it works whatever the column order. The first matching column
// decides, and a grid with neither title is drawn as the base delegate draws it.
void FailedRowDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    ElidingItemDelegate::initStyleOption(option, index);
    const QAbstractItemModel *model = index.model();
    // An index without a model gets only the base eliding style.
    if (!model)
        return;
    for (int c = 0; c < model->columnCount(); ++c) {
        // The play-state column, by its field name or the title today's grid gives it.
        const QString title = model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        if (title == QStringLiteral("bfzt") || title == QStringLiteral("播放状态")) {
            const QString state = model->index(index.row(), c).data().toString();
            if (state == QStringLiteral("未能播放") || state == QStringLiteral("播放无声"))
                option->palette.setColor(QPalette::Text, problemColour);
            return;
        }
    }
}
