/*
 * Runs the song-list tab on the page handed in by the context: a one-column grid of list names, a
 * read-only view of the clicked list's songs and four buttons. Both load() and the store's changed
 * signal refill the grid through reopenLists, which keeps the current name selected where it can.
 * "新建列表" and "打开列表" open the song-list dialog TFormxzgqlb, the second only after loading the
 * chosen list into the store's scratch copy. The deletions change only the store and the disk; the
 * grid is refilled by load() or that signal.
 */
#include "editors/song_list_tab.h"
#include "core/named_widget.h"

#include "core/logging.h"
#include "core/message_box.h"
#include "db/db_grid.h"
#include "db/rows_model.h"
#include "db/stores.h"

#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QFileInfo>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// Logs the message to the song-list category, then shows it to the user.
void tell(QWidget *parent, const QString &text)
{
    qCWarning(lcSongLists).noquote() << text;
    MessageBox::information(parent, text);
}

QPushButton *button(const char *name, const QString &text, QWidget *parent)
{
    return named(new QPushButton(text, parent), name);
}

} // namespace

// stores_ is bound from context_ after it has been moved in, which the member order context_,
// stores_ allows; context.stores must not be null.
SongListTab::SongListTab(SongListTabContext context, QObject *parent)
    : QObject(parent),
      context_(std::move(context)),
      stores_(*context_.stores),
      model_(new RowsModel({{QStringLiteral("lbmc"), QStringLiteral("歌曲列表名称")}}, this))
{
    QWidget *tab = context_.tab;
    DBGrid1 = new QTableView(tab);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setAccessibleName(QStringLiteral("歌曲列表名称"));
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    bindGrid(DBGrid1, model_, {{QStringLiteral("lbmc"), 499}});
    DBGrid1->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    DBGrid1->horizontalHeader()->setStretchLastSection(true);
    DBGrid1->setMinimumWidth(520);
    // Only a click fills Memo1; moving the current row with the keyboard leaves it as it was.
    connect(DBGrid1, &QTableView::clicked, this, [this] { DBGrid1CellClick(); });
    // Lists saved anywhere (the song-list dialog, the programme dialog's "新建列表") show at once.
    connect(&stores_.songLists, &SongListStore::changed, this, [this] {
        // A refresh failure here is only logged, whereas load() shows it to the user.
        try {
            reopenLists();
        } catch (const DbError &e) {
            qCWarning(lcSongLists).noquote() << e.text();
        }
    });

    GroupBox6 = new QGroupBox(QStringLiteral("包括的歌曲内容"), tab);
    GroupBox6->setObjectName(QStringLiteral("GroupBox6"));
    Memo1 = new QPlainTextEdit(GroupBox6);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setAccessibleName(GroupBox6->title());
    auto *group = new QVBoxLayout(GroupBox6);
    group->addWidget(Memo1);

    BitBtn12 = button("BitBtn12", QStringLiteral("新建列表"), tab);
    BitBtn13 = button("BitBtn13", QStringLiteral("打开列表"), tab);
    BitBtn14 = button("BitBtn14", QStringLiteral("删除一条"), tab);
    BitBtn15 = button("BitBtn15", QStringLiteral("清除全部"), tab);

    auto *top = new QHBoxLayout;
    top->addWidget(DBGrid1, 3);
    top->addWidget(GroupBox6, 2);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    for (QPushButton *b : {BitBtn12, BitBtn13, BitBtn14, BitBtn15})
        bottom->addWidget(b);
    auto *layout = new QVBoxLayout(tab);
    layout->addLayout(top, 1);
    layout->addLayout(bottom);

    connect(BitBtn12, &QPushButton::clicked, this, [this] { BitBtn12Click(); });
    connect(BitBtn13, &QPushButton::clicked, this, [this] { BitBtn13Click(); });
    connect(BitBtn14, &QPushButton::clicked, this, [this] { BitBtn14Click(); });
    connect(BitBtn15, &QPushButton::clicked, this, [this] { BitBtn15Click(); });
}

// The names are read before the model is touched, so when listNames throws, the grid keeps its old
// rows and the error reaches the caller.
void SongListTab::reopenLists()
{
    const QString current = currentList();
    QList<QVariantList> rows;
    int keep = -1;
    for (const QString &name : stores_.songLists.listNames()) {
        if (name == current)
            keep = int(rows.size());
        rows.append({name});
    }
    model_->setRows(std::move(rows));
    // Selects the remembered name's new row, or the first row when that name has gone: with
    // current b and names a, c, b, row 2 is selected. Memo1 is not refilled here.
    if (model_->rowCount() > 0)
        DBGrid1->setCurrentIndex(model_->index(keep >= 0 ? keep : 0, 0));
}

void SongListTab::load()
{
    try {
        reopenLists();
    } catch (const DbError &e) {
        tell(context_.tab, e.text());
    }
}

QString SongListTab::currentList() const
{
    return model_->value(DBGrid1->currentIndex().row(), QStringLiteral("lbmc")).toString();
}

void SongListTab::DBGrid1CellClick()
{
    const QString name = currentList();
    if (name.isEmpty())
        return;
    try {
        // Read before Memo1 is cleared, so a failed read leaves the previous list's songs shown.
        const QList<Song> songs = stores_.songLists.songsByName(name);
        Memo1->clear();
        // A song whose file is gone is marked: the list would play without it.
        for (const Song &song : songs) {
            const bool gone = !QFileInfo(song.wjpath).isFile();
            Memo1->appendPlainText(gone ? song.wjmc + QStringLiteral("（文件找不到）") : song.wjmc);
        }
    } catch (const DbError &e) {
        tell(context_.tab, e.text());
    }
}

void SongListTab::showDialog()
{
    // The dialog's parent is the tab's top-level window, or none without a tab.
    TFormxzgqlb dialog(stores_, context_.tab ? context_.tab->window() : nullptr, context_.dialogHooks);
    if (context_.showDialog)
        context_.showDialog(dialog);
    else
        dialog.exec();
}

void SongListTab::BitBtn12Click()
{
    showDialog();
}

void SongListTab::BitBtn13Click()
{
    const QString name = currentList();
    if (name.isEmpty())
        return;
    try {
        // The chosen list goes into the store's scratch copy before the dialog opens; on a failure
        // the error is shown and no dialog opens. "新建列表" opens the dialog without this step.
        stores_.songLists.loadScratch(name);
    } catch (const DbError &e) {
        tell(context_.tab, e.text());
        return;
    }
    showDialog();
}

void SongListTab::BitBtn14Click()
{
    const QString name = currentList();
    if (name.isEmpty())
        return;
    QStringList users;
    try {
        // The names of the timetables whose programmes play this list.
        users = stores_.timetables.timetablesUsingList(name);
    } catch (const DbError &e) {
        tell(context_.tab, e.text());
        return;
    }
    if (!users.isEmpty()) {
        // A programme of these timetables plays this list: deleting it leaves them silent.
        const QString question = QStringLiteral("时间表“%1”中的节目正在使用此歌曲列表，删除后这些节目将没有歌曲可播放。"
                                                "您确定要删除此条记录吗？")
                                     .arg(users.join(QStringLiteral("”、“")));
        // The names are joined with closing and opening quotes, so for timetables 早 and 晚 the
        // question names “早”、“晚”.
        if (!MessageBox::askYesNo(context_.tab, QStringLiteral("询问"), question))
            return;
    } else if (!MessageBox::askYesNo(context_.tab, QStringLiteral("询问"),
                                     QStringLiteral("您确定要删除此条记录吗？"))) {
        return;
    }
    Memo1->clear();
    // The archive file goes first; a failed removal is only logged, and the store row is still
    // deleted. A name that is not an existing file skips this step.
    if (QFile::exists(name) && !QFile::remove(name))
        qCWarning(lcSongLists).noquote() << QStringLiteral("could not remove the archive %1").arg(name);
    try {
        stores_.songLists.deleteList(name);
    } catch (const DbError &e) {
        tell(context_.tab, e.text());
        return;
    }
    qCInfo(lcSongLists).noquote() << QStringLiteral("deleted song list %1").arg(name);
}

void SongListTab::BitBtn15Click()
{
    // An empty grid ends here without asking. Unlike "删除一条", there is no check of timetables using
    // the lists.
    if (model_->rowCount() == 0)
        return;
    if (!MessageBox::askYesNo(context_.tab, QStringLiteral("询问"), QStringLiteral("您确定要清除全部记录吗？")))
        return;
    Memo1->clear();
    try {
        stores_.songLists.deleteAllLists();
    } catch (const DbError &e) {
        tell(context_.tab, e.text());
        return;
    }
    qCInfo(lcSongLists) << "deleted every saved song list";
}
