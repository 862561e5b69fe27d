/*
 * Lets the user pick one saved song list by name, showing the songs of the selected list beside
 * it. Each change of the current row refills the song view. "确定" or a double-click accepts, and
 * "返回" rejects. "新建列表" runs the song-list dialog TFormxzgqlb, reloads the names and selects the
 * one that was not there before. chooseSongList runs the chooser modally and turns a cancel into
 * an empty name.
 */
#include "editors/song_list_chooser.h"

#include "core/logging.h"
#include "core/message_box.h"
#include "db/stores.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

SongListChooser::SongListChooser(StoreSet &stores, QWidget *parent, SongSelectionHooks hooks)
    : QDialog(parent),
      stores_(stores),
      hooks_(std::move(hooks))
{
    setObjectName(QStringLiteral("SongListChooser"));
    setWindowTitle(QStringLiteral("选择歌曲列表"));
    resize(640, 400);
    auto *listsLabel = new QLabel(QStringLiteral("已保存的歌曲列表"), this);
    lbLists = new QListWidget(this);
    lbLists->setObjectName(QStringLiteral("lbLists"));
    lbLists->setAccessibleName(listsLabel->text());
    listsLabel->setBuddy(lbLists);
    auto *songsLabel = new QLabel(QStringLiteral("包括的歌曲内容"), this);
    mmSongs = new QPlainTextEdit(this);
    mmSongs->setObjectName(QStringLiteral("mmSongs"));
    mmSongs->setReadOnly(true);
    mmSongs->setAccessibleName(songsLabel->text());
    songsLabel->setBuddy(mmSongs);
    btnNew = new QPushButton(QStringLiteral("新建列表"), this);
    btnNew->setObjectName(QStringLiteral("btnNew"));
    // Turning auto-default off here and on "返回" leaves "确定" as the button that Enter presses.
    btnNew->setAutoDefault(false);
    btnOk = new QPushButton(QStringLiteral("确定"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnBack = new QPushButton(QStringLiteral("返回"), this);
    btnBack->setObjectName(QStringLiteral("btnBack"));
    btnBack->setAutoDefault(false);

    auto *left = new QVBoxLayout;
    left->addWidget(listsLabel);
    left->addWidget(lbLists);
    auto *right = new QVBoxLayout;
    right->addWidget(songsLabel);
    right->addWidget(mmSongs);
    auto *top = new QHBoxLayout;
    top->addLayout(left, 3);
    top->addLayout(right, 2);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnNew);
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnBack);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);

    connect(lbLists, &QListWidget::currentRowChanged, this, [this] { showSongs(); });
    connect(lbLists, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    connect(btnNew, &QPushButton::clicked, this, [this] { btnNewClick(); });
    connect(btnOk, &QPushButton::clicked, this, [this] {
        // Accepts only with a list selected; btnOk is also disabled while there are no lists.
        if (!chosen().isEmpty())
            accept();
    });
    connect(btnBack, &QPushButton::clicked, this, &QDialog::reject);
    loadLists();
}

void SongListChooser::loadLists(const QString &select)
{
    // Cleared first, so when listNames throws, the list stays empty after the message and btnOk
    // ends up disabled.
    lbLists->clear();
    try {
        lbLists->addItems(stores_.songLists.listNames());
    } catch (const DbError &e) {
        qCWarning(lcSongLists).noquote() << e.text();
        MessageBox::information(this, e.text());
    }
    const QList<QListWidgetItem *> found =
        select.isEmpty() ? QList<QListWidgetItem *>() : lbLists->findItems(select, Qt::MatchExactly);
    // The wanted name if present, else the first row, else no row. Setting the row refills the
    // songs through currentRowChanged. For names a and b, select "b" gives row 1 and select "c"
    // gives row 0.
    lbLists->setCurrentRow(found.isEmpty() ? (lbLists->count() > 0 ? 0 : -1) : lbLists->row(found.first()));
    btnOk->setEnabled(lbLists->count() > 0);
}

QString SongListChooser::chosen() const
{
    const QListWidgetItem *item = lbLists->currentItem();
    return item ? item->text() : QString();
}

void SongListChooser::showSongs()
{
    mmSongs->clear();
    const QString name = chosen();
    if (name.isEmpty())
        return;
    try {
        // A read error is only logged, leaving the song view with whatever was appended before it.
        for (const Song &song : stores_.songLists.songs(name))
            mmSongs->appendPlainText(song.wjmc);
    } catch (const DbError &e) {
        qCWarning(lcSongLists).noquote() << e.text();
    }
}

void SongListChooser::btnNewClick()
{
    // The names before the dialog, to find the one it adds.
    QStringList before;
    for (int i = 0; i < lbLists->count(); ++i)
        before.append(lbLists->item(i)->text());
    {
        TFormxzgqlb dialog(stores_, this, hooks_);
        if (showDialog)
            showDialog(dialog);
        else
            dialog.exec();
    }
    // Select the list the dialog saved (a name that was not there before), if any.
    loadLists();
    // With no new name, the first row that loadLists selected stays. With a before and a, n after,
    // row 1 is selected.
    for (int i = 0; i < lbLists->count(); ++i)
        if (!before.contains(lbLists->item(i)->text())) {
            lbLists->setCurrentRow(i);
            break;
        }
}

QString chooseSongList(StoreSet &stores, QWidget *parent)
{
    // Built with empty hooks and no showDialog, so "新建列表" here runs the song-list dialog through
    // exec.
    SongListChooser chooser(stores, parent);
    return chooser.exec() == QDialog::Accepted ? chooser.chosen() : QString();
}
