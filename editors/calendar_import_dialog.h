#pragma once
// "从日历文件导入": picks a calendar file (.ics), maps its events (holidays, or special days by a
// word of their summary), and previews every date the import would change, what it is now
// and what it would become. Only "导入" writes, in one transaction; a file that cannot be read
// is refused with its reason and line, and "导入" stays off.
//
// Thread ownership: the window's thread.

#include "scheduler/calendar_import.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class StoreSet;

class CalendarImportDialog : public QDialog
{
    Q_OBJECT
public:
    explicit CalendarImportDialog(StoreSet &stores, QWidget *parent = nullptr);

    QLineEdit *fileEdit;          // the file's path
    QPushButton *chooseButton;    // "选择文件..."
    QTableWidget *rulesTable;     // "摘要包含" | "时间表"
    QPushButton *addRuleButton;   // "添加规则"
    QPushButton *removeRuleButton;
    QLabel *summaryLabel;         // the counts, or why the file is refused
    QTableWidget *previewTable;   // 日期 | 星期 | 现在 | 导入后 | 日程
    QPushButton *importButton;    // "导入"
    QPushButton *cancelButton;    // "取消"

    // Reads the file and the rules again and fills the preview.
    void updatePreview();
    // Adds a rule row (a word and a timetable).
    void addRule(const QString &word, const QString &timetable);
    QList<MappingRule> rules() const;
    const CalendarImport &preview() const { return import_; }
    // "导入": writes the previewed ranges; closes when done.
    void importNow();

private:
    StoreSet &stores_;
    QStringList timetables_;
    CalendarImport import_;
    bool fileOk_ = false;
};
