/*
 * Chooses a folder and appends its playable files to a play list. The place box, filled from
 * folderPlaces, roots a folder tree that shows directory names only. Choosing a place, typing one
 * and pressing Enter, or selecting a tree node each set chosen_, the folder "确定" acts on.
 * BitBtn1Click scans it with playableFilesIn and reports a missing, unreadable or empty folder
 * through the message shower. Otherwise it appends, moves the list's selection, remembers the
 * folder and accepts. N16Click refreshes the places, restores the last choice and runs the dialog
 * modally.
 */
#include "windows/add_folder_dialog.h"

#include "core/item_views.h"
#include "core/logging.h"
#include "core/places.h"
#include "player/media_kinds.h"
#include "player/play_list.h"
#include "core/message_box.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

constexpr int kClientWidth = 392;
constexpr int kClientHeight = 200;

} // namespace

// Lists the files directly in the folder, by name ignoring case, and keeps the playable ones. A
// directory needs both read and execute (search) permission to count as readable. For a.mp3,
// b.txt, c.wav: fileCount is 3, playable holds a.mp3 and c.wav as full paths, and
// lastPlayablePosition is 2, because b.txt is counted too.
FolderFiles playableFilesIn(const QString &folder)
{
    FolderFiles found;
    const QFileInfo info(folder);
    found.exists = info.isDir();
    found.readable = found.exists && info.isReadable() && info.isExecutable();
    // A missing or unreadable folder returns with fileCount 0 and no playable files.
    if (!found.readable)
        return found;
    const QDir dir(folder);
    // The order of the file list: by name, without regard to case; hidden files are not shown.
    const QStringList names = dir.entryList(QDir::Files, QDir::Name | QDir::IgnoreCase);
    found.fileCount = int(names.size());
    for (int i = 0; i < names.size(); ++i) {
        if (engineForPath(names.at(i)) == PlayEngine::None)
            continue;
        found.playable.append(dir.filePath(names.at(i)));
        found.lastPlayablePosition = i;
    }
    return found;
}

TForm9::TForm9(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("Form9"));
    setWindowTitle(QStringLiteral("打开目录"));
    setFixedSize(kClientWidth, kClientHeight);
    setModal(true);

    auto *placeLabel = new QLabel(QStringLiteral("位置："), this);
    placeLabel->setObjectName(QStringLiteral("placeLabel"));
    DriveComboBox1 = new QComboBox(this);
    DriveComboBox1->setObjectName(QStringLiteral("DriveComboBox1"));
    // A folder can also be typed or pasted; Enter shows it in the tree.
    DriveComboBox1->setEditable(true);
    DriveComboBox1->setInsertPolicy(QComboBox::NoInsert);
    placeLabel->setBuddy(DriveComboBox1);
    DriveComboBox1->setAccessibleName(QStringLiteral("位置"));
    DriveComboBox1->lineEdit()->setAccessibleName(QStringLiteral("位置"));

    folders_ = new QFileSystemModel(this);
    folders_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    folders_->setReadOnly(true);
    names_ = new ColumnSubsetModel([](int column) { return column == 0; }, this);
    names_->setSourceModel(folders_);
    DirectoryListBox1 = new QTreeView(this);
    DirectoryListBox1->setObjectName(QStringLiteral("DirectoryListBox1"));
    DirectoryListBox1->setAccessibleName(QStringLiteral("目录"));
    DirectoryListBox1->setModel(names_);
    DirectoryListBox1->setHeaderHidden(true);
    DirectoryListBox1->setItemDelegate(new ElidingItemDelegate(DirectoryListBox1));

    BitBtn1 = new QPushButton(QStringLiteral("确定"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setStyleSheet(QStringLiteral("color: blue;"));
    BitBtn1->setDefault(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(4);
    auto *top = new QHBoxLayout;
    top->addWidget(placeLabel);
    top->addWidget(DriveComboBox1, 1);
    top->addWidget(BitBtn1);
    layout->addLayout(top);
    layout->addWidget(DirectoryListBox1, 1);

    showMessage_ = [this](const QString &text) { MessageBox::information(this, text); };
    connect(DriveComboBox1, &QComboBox::currentIndexChanged, this, &TForm9::DriveComboBox1Change);
    // The box or its text field has the keyboard, depending on how focus came there.
    DriveComboBox1->installEventFilter(this);
    DriveComboBox1->lineEdit()->installEventFilter(this);
    // A folder picked in the tree becomes chosen_, mapped back through names_ to the file-system
    // model; a cleared selection (invalid index) leaves chosen_ as it was.
    connect(DirectoryListBox1->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) {
                if (current.isValid())
                    chosen_ = folders_->filePath(names_->mapToSource(current));
            });
    connect(BitBtn1, &QPushButton::clicked, this, &TForm9::BitBtn1Click);
    fillPlaces();
}

void TForm9::fillPlaces()
{
    // Blocked so that clearing and refilling the box fires no change for each item; the single
    // DriveComboBox1Change call below then roots the tree once.
    const QSignalBlocker blocker(DriveComboBox1);
    const QString keep = DriveComboBox1->currentText();
    DriveComboBox1->clear();
    DriveComboBox1->addItems(folderPlaces(false));
    // The text shown before is kept when it is still a place; otherwise the first place is taken.
    // An empty list leaves index -1 and empty text, which showPlace ignores.
    const int index = DriveComboBox1->findText(keep);
    DriveComboBox1->setCurrentIndex(index >= 0 ? index : 0);
    DriveComboBox1Change();
}

void TForm9::DriveComboBox1Change()
{
    showPlace(DriveComboBox1->currentText());
}

void TForm9::placeTyped()
{
    const QString typed = DriveComboBox1->currentText().trimmed();
    if (typed.isEmpty())
        return;
    const QString folder = QDir::cleanPath(QDir::fromNativeSeparators(typed));
    if (QFileInfo(folder).isDir()) {
        showPlace(folder);
    } else {
        // Nothing to show; "确定" says that the folder is not there.
        DirectoryListBox1->selectionModel()->clear();
        // Kept as the choice even though it is no folder, so BitBtn1Click's check finds it missing
        // and says so.
        chosen_ = folder;
    }
}

void TForm9::showPlace(const QString &place)
{
    if (place.isEmpty())
        return;
    // A new place: its root is the chosen folder until a folder in it is chosen; the tree
    // lists its subfolders.
    DirectoryListBox1->selectionModel()->clear();
    // setRootPath makes the model load the place; the returned index is mapped through names_ to
    // become the tree's root.
    const QModelIndex root = folders_->setRootPath(place);
    DirectoryListBox1->setRootIndex(names_->mapFromSource(root));
    chosen_ = QDir::cleanPath(place);
}

QString TForm9::chosenFolder() const
{
    return chosen_;
}

void TForm9::chooseFolder(const QString &folder)
{
    const QString clean = QDir::cleanPath(folder);
    bool inAPlace = false;
    for (int i = 0; i < DriveComboBox1->count() && !inAPlace; ++i) {
        const QString place = DriveComboBox1->itemText(i);
        // A place matches the folder itself, or a parent of it followed by '/', so /music does not
        // match /musicbox; the first match in list order wins.
        if (clean == place || clean.startsWith(place + QLatin1Char('/'))) {
            // When the index actually changes, the signal also runs DriveComboBox1Change for the
            // same place; the showPlace call that follows just resets the root again.
            DriveComboBox1->setCurrentIndex(i);
            showPlace(place);
            inAPlace = true;
        }
    }
    if (!inAPlace) {
        // A folder outside every place is written into the box with signals blocked, and the tree
        // is rooted at the folder itself.
        const QSignalBlocker blocker(DriveComboBox1);
        DriveComboBox1->setEditText(clean);
        showPlace(clean);
    }
    const QModelIndex index = names_->mapFromSource(folders_->index(clean));
    // The tree selects the folder only when the model has an index for it. chosen_ is set last
    // either way, so it ends as the cleaned path whatever the selection handler stored.
    if (index.isValid())
        DirectoryListBox1->setCurrentIndex(index);
    chosen_ = clean;
}

void TForm9::message(const QString &text)
{
    if (showMessage_)
        showMessage_(text);
}

void TForm9::BitBtn1Click()
{
    const QString folder = chosenFolder();
    const FolderFiles found = playableFilesIn(folder);
    if (!found.exists) {
        qCWarning(lcWindows).noquote() << QStringLiteral("add folder: %1 is no longer there").arg(folder);
        message(QStringLiteral("所选目录已不存在！"));
        return;
    }
    if (!found.readable) {
        qCWarning(lcWindows).noquote() << QStringLiteral("add folder: %1 cannot be read").arg(folder);
        message(QStringLiteral("所选目录无法读取！"));
        return;
    }
    // An existing folder with no files at all: the dialog stays open and nothing is remembered.
    if (found.fileCount == 0) {
        message(QStringLiteral("没有播放文件存在！　　"));
        return;
    }
    // With no play list nothing is added or remembered, and the dialog still closes.
    if (list_) {
        // If files are present but none is playable, nothing is appended and the play list is only
        // saved; the folder is still remembered and the dialog closes.
        if (!found.playable.isEmpty()) {
            list_->append(found.playable);
            // The selection ends at the position in the folder of the last file added.
            list_->setItemIndex(found.lastPlayablePosition);
        } else if (!list_->save()) {
            qCWarning(lcWindows).noquote()
                << QStringLiteral("add folder: the play-list file was not written: %1").arg(list_->lastError());
        }
        rememberFolder(folder);
        qCInfo(lcWindows).noquote() << QStringLiteral("add folder: %1 of %2 files of %3 appended to the play list")
                                           .arg(found.playable.size())
                                           .arg(found.fileCount)
                                           .arg(folder);
    }
    accept();
}

void TForm9::N16Click()
{
    // The places are looked up again (media may have come or gone); the folder chosen
    // last time stays chosen while it is still there.
    const QString previous = chosen_;
    fillPlaces();
    if (!previous.isEmpty() && QFileInfo(previous).isDir())
        chooseFolder(previous);
    // Placed before it is shown, so the dialog's own centring leaves the place alone.
    if (anchor_)
        move(anchor_->frameGeometry().topLeft());
    exec();
}

bool TForm9::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == DriveComboBox1 || watched == DriveComboBox1->lineEdit()) && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Returning true stops the key before QDialog's default-button handling sees it.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            placeTyped();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TForm9::showEvent(QShowEvent *event)
{
    // Every show, not only N16Click, puts the dialog at the anchor's frame corner; without an
    // anchor the dialog's own placement applies.
    if (anchor_)
        move(anchor_->frameGeometry().topLeft());
    QDialog::showEvent(event);
}
