#pragma once
// The add-folder dialog "打开目录": choose a place of this machine (home, the music folder,
// mounted media, the folders chosen before) or type or paste a folder, and a folder in the
// tree below it; "确定" remembers the folder for next time and appends the playable files directly in that folder (MP3,
// WAV, WMA, MIDI by their extension, without regard to case; subfolders are not entered) to the main play list, which
// rewrites its file, and closes. A folder without any file gets the message window and the dialog stays open; a folder
// that vanished or cannot be read is said so.

#include <QDialog>
#include <QPointer>
#include <QStringList>

#include <functional>

class ColumnSubsetModel;
class PlayList;
class QComboBox;
class QFileSystemModel;
class QPushButton;
class QTreeView;

// What "确定" finds in a folder: the playable files' full paths in the folder's order and
// the position (in that order, every file counted) of the last one, -1 for none.
struct FolderFiles
{
    bool exists = false;
    bool readable = false;
    int fileCount = 0; // every file directly in the folder
    QStringList playable;
    int lastPlayablePosition = -1;
};
FolderFiles playableFilesIn(const QString &folder);

class TForm9 : public QDialog
{
    Q_OBJECT
public:
    explicit TForm9(QWidget *parent = nullptr);

    QComboBox *DriveComboBox1;    // the places; choosing one (or typing a folder) roots the folder tree there
    QTreeView *DirectoryListBox1; // the folder tree; the current folder is the chosen one
    QPushButton *BitBtn1;         // "确定"

    // The play list "确定" appends to (not owned; may be null: nothing is added).
    void setPlayList(PlayList *list) { list_ = list; }
    // The window whose top-left corner the dialog takes when shown (the main window).
    void setAnchor(QWidget *anchor) { anchor_ = anchor; }
    // Shows a message modally (default: a message box; the program hands it the message window).
    void setMessageShower(std::function<void(const QString &)> show) { showMessage_ = std::move(show); }

    // The chosen folder; empty when none is chosen.
    QString chosenFolder() const;
    // Chooses a folder (the place list and tree follow when it lies in one of the places).
    void chooseFolder(const QString &folder);

    void BitBtn1Click();
    // Opens the dialog modally, as "添加目录" does.
    void N16Click();

protected:
    void showEvent(QShowEvent *event) override;
    // Enter in the place box shows the folder typed there; it does not press "确定".
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void DriveComboBox1Change();
    // A folder typed or pasted into the place list.
    void placeTyped();
    void showPlace(const QString &place);
    void fillPlaces();
    void message(const QString &text);

    QFileSystemModel *folders_;
    ColumnSubsetModel *names_; // the folders' names only: size, type and date are no columns
    QString chosen_;
    QPointer<QWidget> anchor_;
    PlayList *list_ = nullptr;
    std::function<void(const QString &)> showMessage_;
};
