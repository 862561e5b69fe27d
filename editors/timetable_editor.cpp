/*
 * Builds the timetable editing tab inside the page handed in by the context: an editable name box,
 * an import source box, a programme grid and four action buttons. Every read and write goes
 * through the timetable store, and the grid is refilled from the store's changed signal rather
 * than by the handlers, so the button handlers only write, report and log. The loading_ flag keeps
 * ComboBox1's text handler quiet while the code itself clears, fills or sets that box. shown_
 * holds the programmes in the order they were given to the model, which is how a selected row
 * leads back to its TodayEntry.
 */
#include "editors/timetable_editor.h"
#include "core/named_widget.h"

#include "core/message_box.h"
#include "db/db_grid.h"
#include "db/rows_model.h"
#include "db/stores.h"

#include <QComboBox>
#include <QDebug>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

// One grid column: the field name in each row, its header title as UTF-8, and its starting width.
struct Column
{
    const char *field;
    const char *title;
    int width;
};

// The grid's columns, in order, with their widths in pixels.
const Column kColumns[] = {
    {"jmmc", "节目名称", 100},   {"kssj", "开始时间", 100},
    {"jssj", "结束时间", 100},   {"wjpath", "歌曲列表或歌曲或文件夹", 265},
    {"bfsc", "时长", 100},       {"yldx", "音量", 62},
    {"bffs", "播放方式", 85},    {"bfzt", "播放状态", 69},
    {"sjmc", "时间表名称", 100},
};

// Used for both input messages and database errors: logs the text as a warning with the editor's
// prefix, then shows it in a message box.
void tell(QWidget *parent, const QString &text)
{
    qWarning().noquote() << QStringLiteral("chimecast: timetable editor: %1").arg(text);
    MessageBox::information(parent, text);
}

QPushButton *button(const char *name, const QString &text, QWidget *parent)
{
    return named(new QPushButton(text, parent), name);
}

} // namespace

// stores_ is bound to *context_.stores after context_ has been moved in, so context.stores must
// not be null and the StoreSet must outlive the tab; this relies on context_ being declared before
// stores_.
TimetableEditorTab::TimetableEditorTab(TimetableEditorContext context, QObject *parent)
    : QObject(parent),
      context_(std::move(context)),
      stores_(*context_.stores),
      model_(nullptr)
{
    QWidget *tab = context_.tab;
    Label3 = new QLabel(QStringLiteral("编辑时间表"), tab);
    Label3->setObjectName(QStringLiteral("Label3"));
    ComboBox1 = new QComboBox(tab);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setEditable(true);
    // The user may type a name that is not in the list; NoInsert keeps it out of the list, and a
    // name with no programmes yet just shows an empty grid.
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    ComboBox1->setMaxVisibleItems(30);
    ComboBox1->setMinimumWidth(200);
    ComboBox1->setAccessibleName(Label3->text());
    ComboBox1->lineEdit()->setAccessibleName(Label3->text());
    Label3->setBuddy(ComboBox1);
    Label5 = new QLabel(QStringLiteral("(时间表名称可以直接输入)"), tab);
    Label5->setObjectName(QStringLiteral("Label5"));
    Label4 = new QLabel(QStringLiteral("从时间表"), tab);
    Label4->setObjectName(QStringLiteral("Label4"));
    ComboBox2 = new QComboBox(tab);
    ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
    ComboBox2->setMaxVisibleItems(30);
    ComboBox2->setMinimumWidth(200);
    ComboBox2->setAccessibleName(QStringLiteral("从时间表导入"));
    Label4->setBuddy(ComboBox2);
    BitBtn17 = button("BitBtn17", QStringLiteral("导入"), tab);

    DBGrid2 = new QTableView(tab);
    DBGrid2->setObjectName(QStringLiteral("DBGrid2"));
    DBGrid2->setAccessibleName(QStringLiteral("时间表节目"));
    QList<RowsModel::Column> modelColumns;
    std::vector<GridColumn> widths;
    // Each kColumns entry feeds both the model column and the width list given to bindGrid, so the
    // two stay in the same order.
    for (const Column &c : kColumns) {
        modelColumns.append({QLatin1String(c.field), QString::fromUtf8(c.title)});
        widths.push_back({QLatin1String(c.field), c.width});
    }
    model_ = new RowsModel(modelColumns, this);
    bindGrid(DBGrid2, model_, widths);
    DBGrid2->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    // The row the user selects is the one "修改" and "删除一条" act on.
    connect(DBGrid2, &QTableView::doubleClicked, this, [this] { BitBtn20Click(); });
    // A programme saved anywhere (this tab, the programme dialog, another way in) shows at once.
    connect(&stores_.timetables, &TimetableStore::changed, this, [this] { openGrid(ComboBox1->currentText()); });

    BitBtn18 = button("BitBtn18", QStringLiteral("新增"), tab);
    BitBtn20 = button("BitBtn20", QStringLiteral("修改"), tab);
    BitBtn19 = button("BitBtn19", QStringLiteral("删除一条"), tab);
    BitBtn21 = button("BitBtn21", QStringLiteral("删除全部"), tab);

    auto *top = new QHBoxLayout;
    top->addWidget(Label3);
    top->addWidget(ComboBox1);
    top->addWidget(Label5);
    top->addSpacing(24);
    top->addWidget(Label4);
    top->addWidget(ComboBox2);
    top->addWidget(BitBtn17);
    top->addStretch();
    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    for (QPushButton *b : {BitBtn18, BitBtn20, BitBtn19, BitBtn21})
        bottom->addWidget(b);
    auto *layout = new QVBoxLayout(tab);
    layout->addLayout(top);
    layout->addWidget(DBGrid2);
    layout->addLayout(bottom);

    // editTextChanged also fires on clear, addItems and setEditText; the guard drops those, so
    // only typing or choosing reloads the grid, once per change of text.
    connect(ComboBox1, &QComboBox::editTextChanged, this, [this] {
        if (!loading_)
            ComboBox1Change();
    });
    connect(BitBtn17, &QPushButton::clicked, this, [this] { BitBtn17Click(); });
    connect(BitBtn18, &QPushButton::clicked, this, [this] { BitBtn18Click(); });
    connect(BitBtn20, &QPushButton::clicked, this, [this] { BitBtn20Click(); });
    connect(BitBtn19, &QPushButton::clicked, this, [this] { BitBtn19Click(); });
    connect(BitBtn21, &QPushButton::clicked, this, [this] { BitBtn21Click(); });
}

bool TimetableEditorTab::fillNameLists()
{
    QStringList names;
    // The names are read before anything is cleared, so on a database error both lists keep their
    // old contents.
    try {
        names = stores_.timetables.timetableNames();
    } catch (const DbError &e) {
        tell(context_.tab, e.text());
        return false;
    }
    loading_ = true;
    ComboBox1->clear();
    ComboBox2->clear();
    ComboBox1->addItems(names);
    ComboBox2->addItems(names);
    // ComboBox2 starts with nothing chosen, and BitBtn17Click returns silently at index -1, so an
    // import needs a deliberate choice.
    ComboBox2->setCurrentIndex(-1);
    loading_ = false;
    return true;
}

void TimetableEditorTab::load()
{
    if (!fillNameLists())
        return;
    loading_ = true;
    // Picks the first name, or none when the store has no timetables. The edit text is set as well
    // because an editable box can still hold a typed name; with names "A" and "B" the box shows
    // "A" and the single openGrid below loads A's programmes.
    ComboBox1->setCurrentIndex(ComboBox1->count() > 0 ? 0 : -1);
    ComboBox1->setEditText(ComboBox1->count() > 0 ? ComboBox1->itemText(0) : QString());
    loading_ = false;
    openGrid(ComboBox1->currentText());
}

void TimetableEditorTab::openGrid(const QString &name)
{
    // The iid of the selected row is kept across the refill; if that programme is gone, rowOf
    // gives a negative row and the first row is selected instead.
    const int current = model_->key(DBGrid2->currentIndex().row());
    QList<TodayEntry> programmes;
    // An empty name is not queried, and a failed query is reported, so either way the grid is
    // cleared rather than left with the previous timetable's rows.
    if (!name.isEmpty()) {
        try {
            programmes = stores_.timetables.programmesForEditor(name);
        } catch (const DbError &e) {
            tell(context_.tab, e.text());
        }
    }
    QList<QVariantList> rows;
    QList<int> keys;
    for (const TodayEntry &p : programmes) {
        // The values follow kColumns order; the keys carry each programme's iid for rowOf and key.
        rows.append({p.jmmc, p.kssj, p.jssj, p.wjpath, p.bfsc, p.yldx, p.bffs, p.bfzt, p.sjmc});
        keys.append(p.iid);
    }
    shown_ = programmes;
    model_->setRows(std::move(rows), std::move(keys));
    const int row = model_->rowOf(current);
    if (model_->rowCount() > 0)
        DBGrid2->setCurrentIndex(model_->index(row >= 0 ? row : 0, 0));
}

TodayEntry TimetableEditorTab::selectedProgramme() const
{
    const int row = DBGrid2->currentIndex().row();
    // Any row outside shown_, including -1 when nothing is current, gives a default TodayEntry,
    // which callers read as nothing selected through iid 0.
    return row >= 0 && row < shown_.size() ? shown_.at(row) : TodayEntry{};
}

void TimetableEditorTab::ComboBox1Change()
{
    openGrid(ComboBox1->currentText());
}

// Copies the programmes of the chosen source into the timetable named in ComboBox1. A false result
// from importTimetable means the source has no rows, and the grid catches up through the store's
// changed signal.
void TimetableEditorTab::BitBtn17Click()
{
    const QString target = ComboBox1->currentText();
    if (target.isEmpty()) {
        tell(context_.tab, QStringLiteral("编辑时间表不能为空！"));
        return;
    }
    if (ComboBox2->currentIndex() < 0)
        return;
    const QString source = ComboBox2->currentText();
    try {
        if (!stores_.timetables.importTimetable(source, target)) {
            tell(context_.tab, source + QStringLiteral("没有记录，不能导入数据！"));
            return;
        }
    } catch (const DbError &e) {
        tell(context_.tab, QStringLiteral("导入失败：%1").arg(e.text()));
        return;
    }
    qInfo().noquote() << QStringLiteral("chimecast: timetable editor: imported %1 into %2").arg(source, target);
}

// A hook in the context takes over showing the dialog so tests can fill it; otherwise the dialog
// runs modally.
void TimetableEditorTab::showEditor(TFormbjjm &dialog)
{
    if (context_.showProgrammeEditor)
        context_.showProgrammeEditor(dialog);
    else
        dialog.exec();
}

void TimetableEditorTab::BitBtn18Click()
{
    const QString name = ComboBox1->currentText();
    if (name.isEmpty()) {
        tell(context_.tab, QStringLiteral("编辑时间表不能为空！"));
        return;
    }
    {
        // The dialog lives only in this block, so it is gone before the name lists are refilled.
        TFormbjjm dialog(stores_, context_.tab, context_.programmeHooks);
        dialog.Edit5->setText(name);
        dialog.BitBtn6Click();
        showEditor(dialog);
    }
    // fillNameLists clears ComboBox1, which would replace a newly typed name with the first item;
    // the text is saved here and put back under loading_. A new timetable's name therefore stays
    // in the box and appears in both lists once its first programme was saved.
    const QString typed = ComboBox1->currentText();
    if (!fillNameLists())
        return;
    loading_ = true;
    ComboBox1->setEditText(typed);
    loading_ = false;
}

void TimetableEditorTab::BitBtn20Click()
{
    const TodayEntry programme = selectedProgramme();
    // iid 0 means no row is selected; the saved change reaches the grid through the store's
    // changed signal.
    if (programme.iid == 0)
        return;
    TFormbjjm dialog(stores_, context_.tab, context_.programmeHooks);
    dialog.editProgramme(programme);
    // The timetable the tab edits, should the stored row name another (it never does).
    dialog.Edit5->setText(ComboBox1->currentText());
    showEditor(dialog);
}

void TimetableEditorTab::BitBtn19Click()
{
    // Nothing happens without a selected row and a "yes"; the removed row leaves the grid through
    // the store's changed signal.
    const int iid = selectedProgramme().iid;
    if (iid == 0)
        return;
    if (!MessageBox::askYesNo(context_.tab, QStringLiteral("询问"), QStringLiteral("您确定要删除选中的这条记录吗？")))
        return;
    try {
        stores_.timetables.deleteProgramme(iid);
    } catch (const DbError &e) {
        tell(context_.tab, e.text());
        return;
    }
    qInfo().noquote() << QStringLiteral("chimecast: timetable editor: deleted programme %1").arg(iid);
}

void TimetableEditorTab::BitBtn21Click()
{
    const QString name = ComboBox1->currentText();
    if (name.isEmpty()) {
        tell(context_.tab, QStringLiteral("编辑时间表不能为空！"));
        return;
    }
    // An empty grid returns silently; otherwise every programme of the named timetable is deleted
    // after confirmation, which by the store's layout also ends the timetable itself.
    if (model_->rowCount() == 0)
        return;
    if (!MessageBox::askYesNo(context_.tab, QStringLiteral("询问"), QStringLiteral("您确定要删除全部记录吗？")))
        return;
    try {
        stores_.timetables.deleteTimetable(name);
    } catch (const DbError &e) {
        tell(context_.tab, e.text());
        return;
    }
    qInfo().noquote() << QStringLiteral("chimecast: timetable editor: deleted every programme of %1").arg(name);
}
