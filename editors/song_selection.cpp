/*
 * Implements the song-list editing dialog: a table of the store's scratch song list, with buttons
 * to add songs, clear the list, delete one song, save the list and return. Each change goes to
 * stores_.songLists first, and refresh() then rebuilds the table model from scratch(), keeping the
 * selected song by its key. Song lengths are measured by a FolderMeasurement on another thread
 * while a nested event loop keeps the dialog painting. busy_ blocks new work while that runs,
 * cancel_ carries the cancel button's request to it, and closeWhenIdle_ records a close asked for
 * meanwhile so it happens once the work has ended.
 */
#include "editors/song_selection.h"

#include "core/logging.h"
#include "core/message_box.h"
#include "core/places.h"
#include "core/program_folder.h"
#include "db/db_grid.h"
#include "db/rows_model.h"
#include "db/stores.h"
#include "editors/song_list_archive.h"

#include <QCloseEvent>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>
#include <mutex>
#include <thread>

namespace {

// Every message shown is also written to the log as a warning, so it still leaves a trace after
// the user dismisses it.
void tell(QWidget *parent, const QString &text)
{
    qCWarning(lcSongLists).noquote() << text;
    MessageBox::information(parent, text);
}

// Auto-default is switched off so that pressing Enter in the dialog does not click whichever of
// these buttons has the focus.
QPushButton *button(const char *name, const QString &text, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setAutoDefault(false);
    return b;
}

// Where "添加歌曲" opens: the folder of the songs added last (in this run of the program),
// else the user's music folder.
QString &lastSongFolder()
{
    // A function-local static: it starts empty and keeps its value across dialogs for as long as
    // the program runs.
    static QString folder;
    return folder;
}

QString songFolder()
{
    // A remembered folder that has since been removed or renamed is no longer a directory, so the
    // chooser falls back to the music or home folder.
    if (!lastSongFolder().isEmpty() && QFileInfo(lastSongFolder()).isDir())
        return lastSongFolder();
    return musicOrHomeFolder();
}

QTime timeOfDay(qint64 secs)
{
    // Turns seconds into a time of day and wraps at 24 hours: 3725 gives 01:02:05, and 90000 (25
    // hours) gives 01:00:00. Callers never pass negative seconds, because FormShow clamps them to
    // 0 and addSongs skips them.
    return QTime(0, 0).addSecs(static_cast<int>(secs % 86400));
}

} // namespace

QString TFormxzgqlb::openFilter()
{
    // A Qt filter string: entries are separated by ";;", and each entry is a description followed
    // by its patterns in parentheses. The first entry covers all four formats, so it is the one
    // selected when the chooser opens.
    return QStringLiteral("音乐格式文件 (*.mp3 *.mid *.wav *.wma);;mid (*.mid);;wav(*.wav) (*.wav);;"
                          "mp3(*.mp3) (*.mp3);;wma(*.wma) (*.wma)");
}

QString TFormxzgqlb::saveFilter()
{
    return QStringLiteral("列表文件qk (*.qk)");
}

// The table model has two columns, the song's path and its length, and each row is keyed by the
// song's iid.
TFormxzgqlb::TFormxzgqlb(StoreSet &stores, QWidget *parent, SongSelectionHooks hooks)
    : QDialog(parent),
      stores_(stores),
      model_(new RowsModel({{QStringLiteral("wjpath"), QStringLiteral("歌曲所在目录")},
                            {QStringLiteral("zsc"), QStringLiteral("播放时间时长")}},
                           this)),
      hooks_(std::move(hooks))
{
    setObjectName(QStringLiteral("Formxzgqlb"));
    setWindowTitle(QStringLiteral("编辑歌曲列表"));
    resize(680, 480);

    DBGrid1 = new QTableView(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setAccessibleName(QStringLiteral("列表中的歌曲"));
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    bindGrid(DBGrid1, model_, {{QStringLiteral("wjpath"), 478}, {QStringLiteral("zsc"), 134}});
    DBGrid1->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);

    BitBtn1 = button("BitBtn1", QStringLiteral("添加歌曲"), this);
    BitBtn2 = button("BitBtn2", QStringLiteral("清除全部"), this);
    BitBtn3 = button("BitBtn3", QStringLiteral("删除一首"), this);
    BitBtn4 = button("BitBtn4", QStringLiteral("保存列表"), this);
    BitBtn5 = button("BitBtn5", QStringLiteral("返回"), this);

    pgWork = new QProgressBar(this);
    pgWork->setObjectName(QStringLiteral("pgWork"));
    pgWork->setAccessibleName(QStringLiteral("进度"));
    // The progress bar and its cancel button stay hidden until setBusy(true) shows them.
    pgWork->setVisible(false);
    btnCancelWork = button("btnCancelWork", QStringLiteral("取消"), this);
    btnCancelWork->setVisible(false);

    sb1 = new QStatusBar(this);
    sb1->setObjectName(QStringLiteral("sb1"));
    sb1->setSizeGripEnabled(false);
    sb1Panel1 = new QLabel(QStringLiteral("总记录数："), sb1);
    sb1Panel1->setObjectName(QStringLiteral("sb1Panel1"));
    sb1Panel1->setFixedWidth(200);
    sb1Panel1->setAlignment(Qt::AlignCenter);
    sb1Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    sb1Panel2 = new QLabel(sb1);
    sb1Panel2->setObjectName(QStringLiteral("sb1Panel2"));
    sb1Panel2->setFixedWidth(200);
    sb1Panel2->setAccessibleName(QStringLiteral("总记录数"));
    sb1Panel1->setBuddy(sb1Panel2);
    sb1Note = new QLabel(sb1);
    sb1Note->setObjectName(QStringLiteral("sb1Note"));
    sb1Note->setAccessibleName(QStringLiteral("提示"));
    sb1->addWidget(sb1Panel1);
    sb1->addWidget(sb1Panel2);
    sb1->addWidget(sb1Note, 1);

    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {BitBtn1, BitBtn2, BitBtn3, BitBtn4, BitBtn5})
        buttons->addWidget(b);
    auto *work = new QHBoxLayout;
    work->addWidget(pgWork, 1);
    work->addWidget(btnCancelWork);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(DBGrid1, 1);
    layout->addLayout(work);
    layout->addLayout(buttons);
    layout->addWidget(sb1);

    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
    connect(BitBtn3, &QPushButton::clicked, this, [this] { BitBtn3Click(); });
    connect(BitBtn4, &QPushButton::clicked, this, [this] { BitBtn4Click(); });
    connect(BitBtn5, &QPushButton::clicked, this, [this] { BitBtn5Click(); });
    // The cancel button only sets the flag. Running work picks it up: measure() polls it with a
    // timer, and writeArchive hands it to the writer.
    connect(btnCancelWork, &QPushButton::clicked, this, [this] { cancel_.store(true); });
    // A database error here is only logged, because the dialog is not on screen yet. The count is
    // still shown, and it stays blank when the table is empty.
    try {
        refresh();
    } catch (const DbError &e) {
        qCWarning(lcSongLists).noquote() << e.text();
    }
    showCount();
}

TFormxzgqlb::~TFormxzgqlb()
{
    // Empties the scratch list even when the dialog is destroyed without ever passing through
    // done().
    FormClose();
}

void TFormxzgqlb::refresh()
{
    // Remembers the selected song by its key rather than by its row. After the rows are rebuilt
    // the same song is selected again, or the first row is selected if that song is gone.
    const int current = model_->key(DBGrid1->currentIndex().row());
    QList<QVariantList> rows;
    QList<int> keys;
    for (const Song &song : stores_.songLists.scratch()) {
        const QTime length = timeFromDb(song.zsc);
        // The length is shown as HH:mm:ss when zsc parses as a time, and otherwise as the raw
        // stored text.
        rows.append({song.wjpath, length.isValid() ? length.toString(QStringLiteral("HH:mm:ss")) : song.zsc});
        keys.append(song.iid);
    }
    model_->setRows(std::move(rows), std::move(keys));
    const int row = model_->rowOf(current);
    if (model_->rowCount() > 0)
        DBGrid1->setCurrentIndex(model_->index(row >= 0 ? row : 0, 0));
}

void TFormxzgqlb::showCount()
{
    // An empty list shows a blank count rather than "0".
    sb1Panel2->setText(model_->rowCount() > 0 ? QString::number(model_->rowCount()) : QString());
}

void TFormxzgqlb::setBusy(bool on, const QString &what)
{
    // Only the five action buttons are disabled; the cancel button stays usable and is shown only
    // while busy. The progress bar is reset to 0 at the start and end of each piece of work.
    busy_ = on;
    for (QPushButton *b : {BitBtn1, BitBtn2, BitBtn3, BitBtn4, BitBtn5})
        b->setEnabled(!on);
    pgWork->setVisible(on);
    btnCancelWork->setVisible(on);
    pgWork->setValue(0);
    sb1Note->setText(what);
}

QList<int> TFormxzgqlb::measure(const QStringList &files)
{
    // FolderMeasurement measures in order on its own thread; the per-file lengths are
    // collected here, in that order, under a lock.
    struct Lengths
    {
        std::mutex lock;
        QList<int> secs;
    };
    // The lengths are owned jointly by this call and the measuring lambda. The mutex is needed
    // because the lambda appends on the measurement's thread while this thread reads the list at
    // the end.
    auto lengths = std::make_shared<Lengths>();
    // Uses the measuring hook when one is set. Otherwise it uses mediaLengthSecs, and logs the
    // reason for each file whose length cannot be read.
    FolderMeasurement::MeasureFn one =
        hooks_.measure ? hooks_.measure : FolderMeasurement::MeasureFn([](const QString &p) {
            QString why;
            const int secs = mediaLengthSecs(p, &why);
            if (secs < 0)
                qCInfo(lcSongLists).noquote() << why;
            return secs;
        });
    FolderMeasurement measurement(nullptr, [lengths, one](const QString &path) {
        const int secs = one(path);
        std::lock_guard<std::mutex> hold(lengths->lock);
        lengths->secs.append(secs);
        return secs;
    });
    QEventLoop loop;
    bool cancelled = false;
    // The range is the number of files, so a progress report of 3 done out of 10 fills 30% of the
    // bar and shows "3/10".
    pgWork->setRange(0, static_cast<int>(files.size()));
    connect(&measurement, &FolderMeasurement::progress, this, [this](int done, int total) {
        pgWork->setValue(done);
        sb1Note->setText(QStringLiteral("正在读取歌曲时长 %1/%2").arg(done).arg(total));
    });
    // The lambda captures locals by reference; they outlive it because loop.exec() below only
    // returns after this slot has quit the loop.
    connect(&measurement, &FolderMeasurement::finished, &loop, [&](qint64, int, bool wasCancelled) {
        cancelled = wasCancelled;
        loop.quit();
    });
    QTimer poll; // passes a cancel request on to the measurement
    // The cancel button sets cancel_ on this thread, but the measurement has to be told through
    // its own cancel(). This timer checks the flag every 50 ms and passes the request on.
    connect(&poll, &QTimer::timeout, &measurement, [this, &measurement] {
        if (cancel_.load())
            measurement.cancel();
    });
    poll.start(50);
    measurement.start(files);
    // A nested event loop: the dialog keeps painting and keeps handling the cancel button and
    // close requests until the measurement reports that it has finished.
    loop.exec();
    // A cancelled run returns an empty list even if some lengths were already measured, so callers
    // read an empty result as a cancel.
    if (cancelled)
        return {};
    std::lock_guard<std::mutex> hold(lengths->lock);
    return lengths->secs;
}

void TFormxzgqlb::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // shown_ makes a later hide and show leave the list alone. Only the first show schedules the
    // measuring.
    if (!shown_) {
        shown_ = true;
        // After the first paint, so the window is there while the songs are measured.
        QTimer::singleShot(0, this, [this] { FormShow(); });
    }
}

void TFormxzgqlb::FormShow()
{
    // A call made while measuring or saving does nothing.
    if (busy_)
        return;
    // Also set here so that a direct call made before any show stops showEvent from scheduling a
    // second run.
    shown_ = true;
    QList<int> goneIds;
    QStringList present;
    QList<int> presentIds;
    QStringList gone;
    try {
        // Songs are split by whether their file still exists. presentIds stays parallel to
        // present, so lengths[i] below belongs to presentIds[i].
        for (const Song &song : stores_.songLists.scratch()) {
            if (QFileInfo(song.wjpath).isFile()) {
                present.append(song.wjpath);
                presentIds.append(song.iid);
            } else {
                gone.append(song.wjpath);
                goneIds.append(song.iid);
            }
        }
        QList<QPair<int, QString>> zero;
        for (int iid : goneIds)
            zero.append({iid, QStringLiteral("00:00:00")});
        // Missing files get 00:00:00 straight away, before any measuring, so the table shows them
        // that way even if the measuring is then cancelled.
        if (!zero.isEmpty())
            stores_.songLists.setScratchLengths(zero);
        refresh();
    } catch (const DbError &e) {
        tell(this, e.text());
        return;
    }
    showCount();
    if (!gone.isEmpty())
        tell(this, QStringLiteral("以下歌曲文件已找不到，时长记为 00:00:00：\n%1\n请删除或重新添加这些歌曲！")
                       .arg(gone.join(QLatin1Char('\n'))));
    if (present.isEmpty())
        return;

    cancel_.store(false);
    setBusy(true, QStringLiteral("正在读取歌曲时长"));
    const QList<int> lengths = measure(present);
    setBusy(false, QString());
    try {
        QList<QPair<int, QString>> measured;
        for (qsizetype i = 0; i < lengths.size(); ++i)
            measured.append({presentIds[i], timeOfDay(std::max(lengths[i], 0)).toString(QStringLiteral("HH:mm:ss"))});
        // After a cancel the list is empty, nothing is written, and the stored lengths stay as
        // they were.
        if (!measured.isEmpty())
            stores_.songLists.setScratchLengths(measured);
        refresh();
    } catch (const DbError &e) {
        tell(this, e.text());
    }
    showCount();
    const auto unreadable = std::count_if(lengths.begin(), lengths.end(), [](int s) { return s < 0; });
    // Because present is not empty here, an empty result can only mean the measuring was
    // cancelled.
    if (lengths.isEmpty())
        sb1Note->setText(QStringLiteral("已取消读取时长"));
    else if (unreadable > 0)
        sb1Note->setText(QStringLiteral("%1 首歌曲无法读取时长").arg(unreadable));
    // A close asked for during the measuring was deferred by closeEvent or reject; it is carried
    // out now.
    if (closeWhenIdle_)
        close();
}

void TFormxzgqlb::BitBtn1Click()
{
    const QStringList files = hooks_.chooseFiles ? hooks_.chooseFiles(this, openFilter())
                                                 : QFileDialog::getOpenFileNames(this, QStringLiteral("添加歌曲"),
                                                                                 songFolder(), openFilter());
    if (files.isEmpty())
        return;
    // The folder of the last chosen file becomes the starting folder for the next "添加歌曲" in this
    // run.
    lastSongFolder() = QFileInfo(files.last()).absolutePath();
    addSongs(files);
}

void TFormxzgqlb::addSongs(const QStringList &files)
{
    if (busy_ || files.isEmpty())
        return;
    cancel_.store(false);
    setBusy(true, QStringLiteral("正在读取歌曲时长"));
    const QList<int> lengths = measure(files);
    setBusy(false, QString());
    // files is not empty, so an empty result means a cancel. In that case none of the files is
    // added, not even the ones already measured.
    if (lengths.isEmpty()) {
        sb1Note->setText(QStringLiteral("已取消添加歌曲"));
        qCInfo(lcSongLists) << "adding songs cancelled";
        if (closeWhenIdle_)
            close();
        return;
    }
    int skipped = 0;
    QList<Song> songs;
    for (qsizetype i = 0; i < files.size(); ++i) {
        // value(i, -1) treats a missing entry as unreadable. If lengths is shorter than files, the
        // remaining files are skipped and nothing is read past the list's end.
        if (lengths.value(i, -1) < 0) {
            qCInfo(lcSongLists).noquote() << QStringLiteral("skipped, length unreadable: %1").arg(files[i]);
            ++skipped;
            continue;
        }
        Song song;
        song.wjpath = files[i];
        song.wjmc = QFileInfo(files[i]).fileName();
        // The song's own length: for example, 245 seconds is stored as 00:04:05.
        song.zsc = timeOfDay(lengths[i]).toString(QStringLiteral("HH:mm:ss"));
        songs.append(song);
    }
    // A row that fails is skipped; the others are kept.
    try {
        QStringList failed;
        // Rows the store could not add come back in failed, and they count as skipped alongside
        // the unreadable ones.
        stores_.songLists.addToScratch(songs, &failed);
        for (const QString &f : failed)
            qCWarning(lcSongLists).noquote() << QStringLiteral("skipped %1").arg(f);
        skipped += static_cast<int>(failed.size());
    } catch (const DbError &e) {
        skipped = static_cast<int>(files.size()); // rolled back: none was added
        tell(this, e.text());
    }
    // The refresh has its own try, so the table is rebuilt even after the add failed.
    try {
        refresh();
    } catch (const DbError &e) {
        tell(this, e.text());
    }
    showCount();
    // For example, 5 files with 1 unreadable and 1 failed row give "2 首歌曲无法读取，已跳过"; with nothing
    // skipped the note is cleared.
    sb1Note->setText(skipped > 0 ? QStringLiteral("%1 首歌曲无法读取，已跳过").arg(skipped) : QString());
    if (closeWhenIdle_)
        close();
}

void TFormxzgqlb::BitBtn2Click()
{
    // Nothing is cleared unless the user answers yes.
    if (!MessageBox::askYesNo(this, QStringLiteral("询问"), QStringLiteral("您确定要清除全部吗？")))
        return;
    try {
        stores_.songLists.clearScratch();
        refresh();
    } catch (const DbError &e) {
        tell(this, e.text());
    }
    // The count and the note are cleared directly instead of through showCount, so they are blank
    // even when refresh failed.
    sb1Panel2->clear();
    sb1Note->clear();
}

void TFormxzgqlb::BitBtn3Click()
{
    if (!MessageBox::askYesNo(this, QStringLiteral("询问"), QStringLiteral("您确定要删除选择的一条记录吗？")))
        return;
    try {
        // When no row is selected or the row has no stored key, iid is not positive; nothing is
        // removed, but the table is still refreshed.
        const int iid = model_->key(DBGrid1->currentIndex().row());
        if (iid > 0)
            stores_.songLists.removeFromScratch(iid);
        refresh();
    } catch (const DbError &e) {
        tell(this, e.text());
    }
    showCount();
}
