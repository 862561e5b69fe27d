// The places folder choices offer and the folders remembered from earlier choices.

#include "core/places.h"
#include "core/settings.h"
#include "support/program_test.h"
#include "tests/player/qstring_printer.h"

#include <QDir>

namespace {

// Points HOME at a "user" folder inside the test's folder and unsets XDG_MUSIC_DIR, so the
// expected places come only from folders each test makes under that home.
class Places : public ProgramTest
{
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // HOME is process-wide, so the old value is kept here and put back in TearDown; otherwise
        // later tests would see the test folder as home.
        oldHome = qgetenv("HOME");
        qputenv("HOME", path(QStringLiteral("user")).toUtf8());
        qunsetenv("XDG_MUSIC_DIR");
        // The home folder has to exist, because the first test expects it to be offered while no
        // Music folder exists.
        QDir().mkpath(path(QStringLiteral("user")));
    }
    void TearDown() override
    {
        qputenv("HOME", oldHome);
        ProgramTest::TearDown();
    }
    // Makes the folder before returning its path, so rememberFolder and the lookups are given a
    // folder that exists.
    QString folder(const QString &name)
    {
        QDir().mkpath(path(name));
        return path(name);
    }

    QByteArray oldHome;
};

TEST_F(Places, TheMusicFolderOnlyWhenItExistsElseHome)
{
    // While user/Music does not exist, the lookup falls back to home itself.
    EXPECT_EQ(musicOrHomeFolder(), path(QStringLiteral("user")));
    const QString music = folder(QStringLiteral("user/Music"));
    EXPECT_EQ(musicOrHomeFolder(), music);
    EXPECT_EQ(folderPlaces(false).mid(0, 2), (QStringList{path(QStringLiteral("user")), music}));
}

TEST_F(Places, ChosenFoldersAreOfferedAgainMostRecentFirstWhileTheyExist)
{
    const QString a = folder(QStringLiteral("songs/a"));
    const QString b = folder(QStringLiteral("songs/b"));
    rememberFolder(a);
    rememberFolder(b);
    rememberFolder(a + QStringLiteral("/")); // the same folder: moves to the front, once
    // A folder that was never made is not kept, and neither is the existing "odd|name" folder: the
    // next check expects only a and b.
    rememberFolder(path(QStringLiteral("never-made")));
    rememberFolder(folder(QStringLiteral("odd|name")));
    EXPECT_EQ(rememberedFolders(), (QStringList{a, b}));
    // After home and whatever media this machine has mounted.
    const QStringList places = folderPlaces(false);
    EXPECT_EQ(places.first(), path(QStringLiteral("user")));
    // Remembered folders come last, after home and any mounted media, most recent first.
    EXPECT_EQ(places.mid(places.size() - 2), (QStringList{a, b}));

    // Kept in the settings file, so a new start offers them too.
    destroyAppSettings();
    EXPECT_EQ(rememberedFolders(), (QStringList{a, b}));
    // Removing b from disk drops it on the next read, with no call to forget it.
    QDir(b).removeRecursively();
    EXPECT_EQ(rememberedFolders(), QStringList{a});

    // Adding kRememberedFolders + 2 new folders pushes a out and fills the list, so only the
    // newest kRememberedFolders are kept, headed by the last one added.
    for (int i = 0; i < kRememberedFolders + 2; ++i)
        rememberFolder(folder(QStringLiteral("many/%1").arg(i)));
    EXPECT_EQ(rememberedFolders().size(), kRememberedFolders);
    EXPECT_EQ(rememberedFolders().first(), path(QStringLiteral("many/%1").arg(kRememberedFolders + 1)));
}

} // namespace
