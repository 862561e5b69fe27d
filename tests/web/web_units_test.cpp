// The web console's parts that decide alone: a session's life, the login limit's minute, and
// which paths a browser may name.

#include "web/credentials.h"
#include "web/media_folders.h"
#include "web/sessions.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// One hour in milliseconds, the unit of every time argument below.
constexpr qint64 kHour = 3600 * 1000;

TEST(WebSessions, EndAfterEightHoursWithoutARequestAndNotBefore)
{
    SessionTable t;
    const WebSession s = t.open(QStringLiteral("ed"), UserRole::edit, QStringLiteral("10.0.0.5"), 0);
    // The session id and the csrf value are separate values.
    EXPECT_NE(s.id, s.csrf);
    EXPECT_EQ(s.id.size(), 43);
    // Each request starts the eight hours again.
    ASSERT_NE(t.touch(s.id, 7 * kHour), nullptr);
    ASSERT_NE(t.touch(s.id, 15 * kHour), nullptr);
    // The touch at 15 h sets the limit at 15 + 8 = 23 h, so one millisecond past that the session
    // has ended.
    EXPECT_EQ(t.touch(s.id, 23 * kHour + 1), nullptr);
    // Gone for good, not only refused once.
    EXPECT_EQ(t.touch(s.id, 23 * kHour + 2), nullptr);
    // The expired session was removed on that touch, leaving the table empty. An empty id is
    // refused as well.
    EXPECT_EQ(t.size(), 0);
    EXPECT_EQ(t.touch(QString(), 0), nullptr);
}

TEST(WebSessions, LogoutAndAChangedAccountEndSessions)
{
    SessionTable t;
    const QString a = t.open(QStringLiteral("ed"), UserRole::edit, {}, 0).id;
    const QString b = t.open(QStringLiteral("ed"), UserRole::edit, {}, 0).id;
    const QString c = t.open(QStringLiteral("viewer"), UserRole::view, {}, 0).id;
    t.close(a);
    EXPECT_EQ(t.touch(a, 1), nullptr);
    // closeUser ends every remaining session of that user, while another user's session stays
    // alive.
    t.closeUser(QStringLiteral("ed"));
    EXPECT_EQ(t.touch(b, 1), nullptr);
    EXPECT_NE(t.touch(c, 1), nullptr);
}

TEST(WebLoginLimit, FiveFailuresAMinutePerAddress)
{
    LoginLimiter l;
    const QString here = QStringLiteral("192.0.2.1");
    // Failures are recorded at 0, 1, 2, 3 and 4 seconds. Each try is allowed before its failure is
    // recorded; the sixth try, at 5 s, is not.
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(l.allowed(here, i * 1000)) << i;
        l.failed(here, i * 1000);
    }
    EXPECT_FALSE(l.allowed(here, 5000));
    // The minute runs from the first failure at 0 to 60 s, so at 5 s, 55 seconds remain.
    EXPECT_EQ(l.retryAfterSeconds(here, 5000), 55);
    // Another address is not held back.
    EXPECT_TRUE(l.allowed(QStringLiteral("192.0.2.2"), 5000));
    // A minute after the first failure one more try is allowed; a failure there counts again.
    EXPECT_FALSE(l.allowed(here, 59999));
    EXPECT_TRUE(l.allowed(here, 60000));
    // The failures at 1 s to 4 s plus this one at 60 s make five inside one minute again, so 60001
    // is refused.
    l.failed(here, 60000);
    EXPECT_FALSE(l.allowed(here, 60001));
}

TEST(WebCredentials, HashesAreSaltedAndVerifyOnlyTheirPassword)
{
    const QString a = hashPassword(QStringLiteral("Lang-genug-1"));
    const QString b = hashPassword(QStringLiteral("Lang-genug-1"));
    ASSERT_TRUE(a.startsWith(QStringLiteral("$argon2id$"))) << qPrintable(a);
    // Two hashes of the same password differ, yet each one verifies that password.
    EXPECT_NE(a, b);
    EXPECT_TRUE(verifyPassword(QStringLiteral("Lang-genug-1"), b));
    EXPECT_FALSE(verifyPassword(QStringLiteral("Lang-genug-2"), a));
    // An empty stored hash verifies no password, and two empty secrets do not count as equal.
    EXPECT_FALSE(verifyPassword(QStringLiteral("x"), QString()));
    EXPECT_EQ(tokenHash(QStringLiteral("abc")), QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    EXPECT_FALSE(sameSecret(QString(), QString()));
}

TEST(WebMediaFolders, OnlyPathsInsideAfterLinksAreResolved)
{
    QTemporaryDir dir;
    const QString music = dir.filePath(QStringLiteral("Music"));
    const QString other = dir.filePath(QStringLiteral("outside"));
    // Music holds one subfolder with a.wav, and outside holds b.wav. The link out points to
    // outside, and the link in points back into the subfolder.
    ASSERT_TRUE(QDir().mkpath(music + QStringLiteral("/课间")) && QDir().mkpath(other));
    for (const QString &f : {music + QStringLiteral("/课间/a.wav"), other + QStringLiteral("/b.wav")}) {
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QFile::link(other, music + QStringLiteral("/out")));
    ASSERT_TRUE(QFile::link(music + QStringLiteral("/课间"), music + QStringLiteral("/in")));
    const MediaFolders folders(music, {dir.filePath(QStringLiteral("missing"))});
    // The folder that does not exist is dropped, so Music's canonical path is the only root.
    ASSERT_EQ(folders.roots(), QStringList{QFileInfo(music).canonicalFilePath()});

    // Expected results start from uploadFolder(), so they take its form rather than the test's raw
    // temporary path.
    const QString root = folders.uploadFolder();
    const struct
    {
        QString path;
        QString resolved; // empty: refused
    } cases[] = {
        {music + QStringLiteral("/课间/a.wav"), root + QStringLiteral("/课间/a.wav")},
        {music, root},
        {music + QStringLiteral("/in/a.wav"), root + QStringLiteral("/课间/a.wav")}, // a link that stays inside
        {music + QStringLiteral("/out/b.wav"), {}},                                   // a link out
        {music + QStringLiteral("/../outside/b.wav"), {}},
        {music + QStringLiteral("/课间/../课间/a.wav"), {}}, // ".." is refused even when it stays inside
        {other + QStringLiteral("/b.wav"), {}},
        {QStringLiteral("课间/a.wav"), {}},
        {music + QStringLiteral("/课间/none.wav"), {}},
        {QString(), {}},
    };
    for (const auto &c : cases) {
        QString why;
        const std::optional<QString> got = folders.resolve(c.path, &why);
        EXPECT_EQ(got.value_or(QString()), c.resolved) << qPrintable(c.path);
        // Each case checks both sides: either a resolved path with why left empty, or nothing
        // returned with a reason filled in.
        EXPECT_EQ(why.isEmpty(), !c.resolved.isEmpty()) << qPrintable(c.path) << qPrintable(why);
    }
    // Folder parts, leading dots, ':' and '*' are stripped. A name made only of dots yields an
    // empty string.
    EXPECT_EQ(MediaFolders::safeFileName(QStringLiteral("../../etc/上课铃.wav")), QStringLiteral("上课铃.wav"));
    EXPECT_EQ(MediaFolders::safeFileName(QStringLiteral("..hidden:*.mp3")), QStringLiteral("hidden.mp3"));
    EXPECT_EQ(MediaFolders::safeFileName(QStringLiteral("..")), QString());
}

} // namespace
