/*
 * Tests for the settings held by TGlobal and for the file helpers from program_folder. A TGlobal
 * reads settingsFilePath() when it is built. SaveSettings, and destruction too, writes the values
 * into the [Judge] section, matching the section and its keys without regard to case and leaving
 * other lines alone. readTextFile decodes UTF-8, with or without a BOM, and falls back to GB18030.
 * writeFileAtomically replaces a whole file or reports why it could not. Each test runs in its own
 * ProgramTest folder, and path() resolves names inside that folder.
 */
#include "core/program_folder.h"
#include "core/settings.h"
#include "support/program_test.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>

namespace {

using SettingsTest = ProgramTest;

// Gives the key of each line that holds '=', in file order: for "strrqr=\n" that is "strrqr".
// Section headers and comment lines have no '=' and are skipped, and a '\r' left by the split on
// '\n' only follows the '=', so it never reaches a key.
QStringList keyLines(const QByteArray &file)
{
    QStringList keys;
    for (const QString &line : QString::fromUtf8(file).split(QLatin1Char('\n'))) {
        if (line.contains(QLatin1Char('=')))
            keys.append(line.left(line.indexOf(QLatin1Char('='))));
    }
    return keys;
}

// The order counts: allKeys, and through it this list, is compared element by element with the
// keys of a saved file.
const QStringList nineKeys = {
    QStringLiteral("strrqr"),   QStringLiteral("strposr"),  QStringLiteral("strposr2"),
    QStringLiteral("strstart"), QStringLiteral("strmin"),   QStringLiteral("stroff"),
    QStringLiteral("strover"),  QStringLiteral("strvolue"), QStringLiteral("strofftime"),
};
// The nine keys of the Windows program first, then the time of tomorrow's check, then the
// timetable database, the web console, then the folders chosen before, when the as-run log
// was last seen and the lead of the wake alarm.
const QStringList allKeys =
    nineKeys
    + QStringList{QStringLiteral("strchecktime"), QStringLiteral("strdbtype"),   QStringLiteral("strdbhost"),
                  QStringLiteral("strdbport"),    QStringLiteral("strdbname"),   QStringLiteral("strdbuser"),
                  QStringLiteral("strdbpassfile"), QStringLiteral("strwebport"), QStringLiteral("strwebaddress"),
                  QStringLiteral("strwebcert"),   QStringLiteral("strwebkey"),   QStringLiteral("strwebdirs"),
                  QStringLiteral("strplayer"),
                  QStringLiteral("strdirs"),      QStringLiteral("strlogseen"),  QStringLiteral("strwakelead")};

TEST_F(SettingsTest, MissingFileGivesDefaultsAndFirstSaveWritesNineKeysInOrderThenTheCheckTime)
{
    EXPECT_EQ(settingsFilePath(), path(QStringLiteral("chimecast.ini")));
    TGlobal s(settingsFilePath());
    EXPECT_FALSE(s.loadFailed());
    // strrqr defaults to an empty string, unlike the other eight, which have values.
    EXPECT_EQ(s.strrqr, QString());
    EXPECT_EQ(s.strposr, QStringLiteral("85"));
    EXPECT_EQ(s.strposr2, QStringLiteral("85"));
    EXPECT_EQ(s.strstart, QStringLiteral("0"));
    EXPECT_EQ(s.strmin, QStringLiteral("0"));
    EXPECT_EQ(s.stroff, QStringLiteral("0"));
    EXPECT_EQ(s.strover, QStringLiteral("0"));
    EXPECT_EQ(s.strvolue, QStringLiteral("0"));
    EXPECT_EQ(s.strofftime, QStringLiteral("20:00:00"));
    EXPECT_EQ(s.strchecktime, QStringLiteral("18:00:00"));
    EXPECT_EQ(s.strdbtype, QStringLiteral("sqlite")) << "the local file unless a server is chosen";
    EXPECT_EQ(s.strdbport, QStringLiteral("5432"));
    EXPECT_EQ(s.strwakelead, QStringLiteral("30"));
    EXPECT_FALSE(QFile::exists(s.filePath())) << "loading never writes";

    ASSERT_TRUE(s.SaveSettings());
    const QByteArray file = readFile(QStringLiteral("chimecast.ini"));
    // A new file starts with the section header and uses bare LF line ends.
    EXPECT_TRUE(file.startsWith("[Judge]\n"));
    EXPECT_EQ(keyLines(file), allKeys);
    EXPECT_TRUE(file.contains("\nstrrqr=\n")) << "an empty value is written empty";
}

TEST_F(SettingsTest, ValuesSurviveSaveAndReload)
{
    {
        TGlobal s(settingsFilePath());
        s.strrqr = QStringLiteral("2024-03-13");
        s.strposr2 = QStringLiteral("120");
        s.strmin = QStringLiteral("1");
        s.strofftime = QStringLiteral("7:05:00");
        // Destruction saves.
    }
    TGlobal again(settingsFilePath());
    EXPECT_EQ(again.strrqr, QStringLiteral("2024-03-13"));
    EXPECT_EQ(again.strposr2, QStringLiteral("120"));
    EXPECT_EQ(again.strmin, QStringLiteral("1"));
    EXPECT_EQ(again.strofftime, QStringLiteral("7:05:00"));
    // A key never set keeps its default through the save and reload.
    EXPECT_EQ(again.strposr, QStringLiteral("85"));
}

TEST_F(SettingsTest, LowerCaseSectionIsReadAndUpdatedInPlaceKeepingOtherLines)
{
    // The input uses CRLF, a lower-case section name, a key in upper case with spaces around '=',
    // a key the program does not know, and sections on both sides of its own.
    writeFile(QStringLiteral("chimecast.ini"), "; kept comment\r\n"
                                               "[Other]\r\n"
                                               "strmin=1\r\n"
                                               "[judge]\r\n"
                                               "STRMIN = 1\r\n"
                                               "custom=keep me\r\n"
                                               "strofftime=21:30:00\r\n"
                                               "[Tail]\r\n"
                                               "x=y\r\n");
    TGlobal s(settingsFilePath());
    EXPECT_EQ(s.strmin, QStringLiteral("1")) << "keys and sections match without case";
    EXPECT_EQ(s.strofftime, QStringLiteral("21:30:00"));
    EXPECT_EQ(s.strposr, QStringLiteral("85"));

    s.strmin = QStringLiteral("0");
    ASSERT_TRUE(s.SaveSettings());
    const QString text = QString::fromUtf8(readFile(QStringLiteral("chimecast.ini")));
    // The existing section is updated in place rather than a second one being appended.
    EXPECT_EQ(text.count(QStringLiteral("[judge]"), Qt::CaseInsensitive), 1) << qPrintable(text);
    // Everything before the section, including its CRLF line ends, comes back byte for byte.
    EXPECT_TRUE(text.startsWith(QStringLiteral("; kept comment\r\n[Other]\r\nstrmin=1\r\n[judge]\r\n")))
        << qPrintable(text);
    // The known key is rewritten in its own place in the plain "strmin=0" form, the unknown
    // "custom" line is kept, and keys the file lacked are added after the section's existing
    // lines, starting with strrqr.
    EXPECT_TRUE(text.contains(QStringLiteral("strmin=0\r\ncustom=keep me\r\nstrofftime=21:30:00\r\nstrrqr=\r\n")))
        << qPrintable(text);
    // The added keys follow allKeys order and end before the next section, which is kept as it
    // was.
    EXPECT_TRUE(text.endsWith(QStringLiteral("strvolue=0\r\nstrchecktime=18:00:00\r\nstrdbtype=sqlite\r\nstrdbhost=\r\nstrdbport=5432\r\n"
                                            "strdbname=chimecast\r\nstrdbuser=\r\nstrdbpassfile=\r\nstrwebport=0\r\n"
                                            "strwebaddress=127.0.0.1\r\nstrwebcert=\r\nstrwebkey=\r\nstrwebdirs=\r\nstrplayer=\r\n"
                                            "strdirs=\r\nstrlogseen=\r\nstrwakelead=30\r\n"
                                            "[Tail]\r\nx=y\r\n")))
        << qPrintable(text);
    TGlobal again(settingsFilePath());
    EXPECT_EQ(again.strmin, QStringLiteral("0"));
}

// This ProgramTest folder holds a directory named chimecast.ini, so loading fails but the values
// keep their defaults.
TEST_F(SettingsTest, UnreadableFileKeepsDefaultsAndIsNeverOverwritten)
{
    // A folder where the file should be cannot be read as a file.
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("chimecast.ini"))));
    QString error;
    {
        TGlobal s(settingsFilePath());
        EXPECT_TRUE(s.loadFailed());
        EXPECT_EQ(s.strposr2, QStringLiteral("85"));
        s.strmin = QStringLiteral("1");
        // SaveSettings returns false and fills the error instead of removing the directory that is
        // in the way.
        EXPECT_FALSE(s.SaveSettings(&error));
        EXPECT_EQ(s.strmin, QStringLiteral("1")) << "values stay in memory";
    }
    EXPECT_TRUE(error.contains(QStringLiteral("chimecast.ini"))) << qPrintable(error);
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("chimecast.ini"))).isDir());
}

TEST_F(SettingsTest, GbkFileFromTheWindowsProgramIsRead)
{
    // A Qt build without GB18030 support gives an invalid encoder, and the ASSERT stops the test
    // there rather than testing with empty bytes.
    QStringEncoder gbk("GB18030");
    ASSERT_TRUE(gbk.isValid());
    // The comment line is encoded in GB18030, so the settings reader has to accept bytes that are
    // not UTF-8.
    QByteArray bytes = gbk.encode(QStringLiteral("; 设置\r\n[Judge]\r\nstrposr2=100\r\nstrofftime=18:00:00\r\n"));
    writeFile(QStringLiteral("chimecast.ini"), bytes);
    TGlobal s(settingsFilePath());
    EXPECT_EQ(s.strposr2, QStringLiteral("100"));
    EXPECT_EQ(s.strofftime, QStringLiteral("18:00:00"));
}

using ProgramFolderTest = ProgramTest;

TEST_F(ProgramFolderTest, DecodesUtf8AndFallsBackToGb18030)
{
    QStringEncoder gbk("GB18030");
    const QString text = QStringLiteral("星期一 /music/歌.mp3");
    struct Case
    {
        const char *name;
        QByteArray bytes;
    };
    // The same text in three encodings must decode to the same string, so a UTF-8 BOM is stripped
    // rather than kept as a character.
    const Case cases[] = {
        {"utf8", text.toUtf8()},
        {"utf8 with bom", QByteArray("\xEF\xBB\xBF") + text.toUtf8()},
        {"gb18030", gbk.encode(text)},
    };
    for (const Case &c : cases) {
        writeFile(QStringLiteral("t.txt"), c.bytes);
        bool ok = false;
        EXPECT_EQ(readTextFile(path(QStringLiteral("t.txt")), &ok), text) << c.name;
        EXPECT_TRUE(ok) << c.name;
    }
    // ok starts true so that the check below shows a missing file sets it to false.
    bool ok = true;
    EXPECT_TRUE(readTextFile(path(QStringLiteral("missing.txt")), &ok).isEmpty());
    EXPECT_FALSE(ok);
}

TEST_F(ProgramFolderTest, AtomicWriteReplacesWholeFileOrReportsFailure)
{
    const QString target = programPath(QStringLiteral("sub/list.txt"));
    QString error;
    // The first content is longer than the second, so a file rewritten in place would show a
    // leftover tail in the next check.
    ASSERT_TRUE(writeFileAtomically(target, "first version, longer\n", &error)) << qPrintable(error);
    ASSERT_TRUE(writeFileAtomically(target, "second\n", &error)) << qPrintable(error);
    EXPECT_EQ(readFile(QStringLiteral("sub/list.txt")), QByteArray("second\n"));
    // The sub folder did not exist before the first write, so writing creates it, and only the
    // target file is left in it.
    EXPECT_EQ(QDir(path(QStringLiteral("sub"))).entryList(QDir::Files), QStringList{QStringLiteral("list.txt")})
        << "no temporary file is left behind";

    // A regular file where a folder is needed.
    writeFile(QStringLiteral("blocker"), "x");
    // The path needs a folder where a regular file stands, so the write fails and sets the error.
    EXPECT_FALSE(writeFileAtomically(programPath(QStringLiteral("blocker/a.txt")), "data", &error));
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
