/*
 * Builds the dialog that asks where a recording is saved. recordingPlaces gathers candidate
 * folders in a fixed order, and each one passes through appendFolder, which normalises it and
 * filters it. The constructor fills the editable combo box with the result. showEvent puts the
 * selection and the file name back to their defaults every time the dialog appears, so a dialog
 * that is reused starts the same way each time.
 */
#include "recorder/record_file_dialog.h"

#include "core/places.h"
#include "core/program_folder.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

void appendFolder(QStringList &places, const QString &folder)
{
    // cleanPath removes a trailing "/" and any "." or ".." parts, so "/home/a/" and "/home/a"
    // become one string and the duplicate check below sees them as one folder.
    const QString clean = QDir::cleanPath(folder);
    // A folder is kept only when it exists, is writable and is not already listed. The first
    // occurrence keeps its place, so the order of the calls in recordingPlaces is the order the
    // user sees.
    if (!clean.isEmpty() && QFileInfo(clean).isDir() && QFileInfo(clean).isWritable() && !places.contains(clean))
        places.append(clean);
}

} // namespace

QStringList TFormlyts::recordingPlaces()
{
    QStringList places;
    appendFolder(places, musicOrHomeFolder());
    appendFolder(places, QDir::homePath());
    // The recordings folder is created before it is checked, because appendFolder drops folders
    // that do not exist. If mkpath fails, the folder is simply left out of the list.
    const QString recordings = programPath(QStringLiteral("recordings"));
    QDir().mkpath(recordings);
    appendFolder(places, recordings);
    // Each mounted medium comes after the fixed folders, and the remembered folders come last. A
    // folder that already appears earlier keeps its earlier place.
    for (const QString &medium : mountedMedia(true))
        appendFolder(places, medium);
    for (const QString &folder : rememberedFolders())
        appendFolder(places, folder);
    return places;
}

TFormlyts::TFormlyts(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("Formlyts"));
    setWindowTitle(QStringLiteral("录音保存文件提示"));
    setSizeGripEnabled(false);

    auto *placeLabel = new QLabel(QStringLiteral("选择保存位置"), this);
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    // The box is editable but uses NoInsert, so a folder the user types is read from the edit text
    // without being added to the list of choices.
    ComboBox1->setEditable(true);
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    ComboBox1->addItems(recordingPlaces());
    ComboBox1->setMinimumContentsLength(24);
    placeLabel->setBuddy(ComboBox1);
    ComboBox1->setAccessibleName(QStringLiteral("保存位置"));
    ComboBox1->lineEdit()->setAccessibleName(QStringLiteral("保存位置"));

    auto *nameLabel = new QLabel(QStringLiteral("要保存的文件名称"), this);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    nameLabel->setBuddy(Edit1);
    Edit1->setAccessibleName(QStringLiteral("要保存的文件名称"));
    auto *hint = new QLabel(QStringLiteral("(格式如:music1.wav)"), this);
    hint->setStyleSheet(QStringLiteral("color: blue; font-weight: bold;"));

    okButton = new QPushButton(QStringLiteral("确定"), this);
    okButton->setObjectName(QStringLiteral("okButton"));
    okButton->setDefault(true);
    cancelButton = new QPushButton(QStringLiteral("取消"), this);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);

    auto *grid = new QGridLayout(this);
    grid->addWidget(placeLabel, 0, 0);
    grid->addWidget(ComboBox1, 0, 1);
    grid->addWidget(nameLabel, 1, 0);
    grid->addWidget(Edit1, 1, 1);
    grid->addWidget(hint, 2, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    grid->addLayout(buttons, 3, 0, 1, 2);
    setMinimumWidth(420);
}

void TFormlyts::showEvent(QShowEvent *event)
{
    // Selecting index 0 on every showing discards a folder chosen or typed the last time. The
    // check avoids an empty box when no place passed the filters.
    if (ComboBox1->count() > 0)
        ComboBox1->setCurrentIndex(0);
    // The name field is reset on every showing, so a name typed the previous time does not carry
    // over.
    Edit1->setText(QStringLiteral("music1.wav"));
    QDialog::showEvent(event);
}
