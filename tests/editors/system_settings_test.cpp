/*
 * Drives the system settings tab through its public widgets and click handlers against the test
 * database and a settings file written for each test, then reads the file back to check what was
 * stored. Each test writes the settings file first, then builds the tab with makeTab and calls
 * load, because the widgets only mirror stored values after load. Message boxes are captured in
 * boxes, so expectations compare exact texts, and boxes.answers picks the reply to a question. The
 * tab reads the balance through a callback on each volume change, so a test can alter it between
 * slider moves.
 */
#include "core/program_folder.h"
#include "core/settings.h"
#include "db/dbhouse.h"
#include "db/stores.h"
#include "editors/system_settings.h"
#include "player/system_volume.h"
#include "support/program_test.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableView>
#include <QTimeEdit>

#include <memory>

namespace {

class SystemSettingsTest : public ProgramTest
{
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        exec(QStringLiteral("select 1")); // opens the database
        // Starts centred so that only the test that changes balance hears a single channel.
        balance = kBalanceCentre;
    }
    // The tab holds stores.get() in its context, so it is destroyed before the store set it points
    // at.
    void TearDown() override
    {
        tab.reset();
        stores.reset();
        ProgramTest::TearDown();
    }

    void makeTab()
    {
        SystemSettingsContext c;
        stores = std::make_unique<StoreSet>(dbhouse());
        c.stores = stores.get();
        // Captures this rather than the value, so each call returns the balance as it is at that
        // moment.
        c.balance = [this] { return balance; };
        // Inside the test's own folder, so tests can check the entry's existence with
        // QFile::exists.
        c.autostartEntryPath = entryPath();
        c.executablePath = QStringLiteral("/opt/chimecast/bin/chimecast");
        c.programHome = QStringLiteral("/srv/pa");
        tab = std::make_unique<SystemSettingsTab>(std::move(c));
    }
    QString entryPath() const { return path(QStringLiteral("xdg/autostart/chimecast.desktop")); }

    void writeSettings(const QByteArray &judgeLines)
    {
        destroyAppSettings(); // saves the object in use: before the file is written
        // Callers pass newline-terminated key=value lines; the header puts them all in the Judge
        // group.
        writeFile(QStringLiteral("chimecast.ini"), "[Judge]\n" + judgeLines);
    }
    // The settings as the file holds them.
    std::unique_ptr<TGlobal> saved() { return std::make_unique<TGlobal>(settingsFilePath()); }

    // Each row is rendered as column 0, '=', column 1, in model order, so list comparisons also
    // check the grid's sort.
    QStringList broadcasts()
    {
        QStringList rows;
        // As the grid shows them.
        const QAbstractItemModel *m = tab->DBGrid5->model();
        for (int r = 0; r < m->rowCount(); ++r)
            rows.append(m->data(m->index(r, 0)).toString() + QLatin1Char('=') + m->data(m->index(r, 1)).toString());
        return rows;
    }

    int balance;
    std::unique_ptr<StoreSet> stores;
    std::unique_ptr<SystemSettingsTab> tab;
};

TEST_F(SystemSettingsTest, LoadMirrorsTheSettings)
{
    // strmin=2 and strvolue=yes are not "1", so cb2 and cb5 load unchecked and TrackBar2 stays
    // disabled.
    writeSettings("strstart=1\nstrmin=2\nstroff=1\nstrover=0\nstrvolue=yes\nstrofftime=6:45:30\nstrposr2=130\n");
    makeTab();
    tab->load();
    EXPECT_TRUE(tab->cb1->isChecked());
    EXPECT_FALSE(tab->cb2->isChecked()) << "anything but 1 is off";
    EXPECT_TRUE(tab->cb3->isChecked());
    // dtp1's enabled state follows cb3 as soon as load sets it.
    EXPECT_TRUE(tab->dtp1->isEnabled());
    EXPECT_EQ(tab->dtp1->time(), QTime(6, 45, 30));
    EXPECT_FALSE(tab->cb4->isChecked());
    EXPECT_FALSE(tab->cb5->isChecked());
    EXPECT_FALSE(tab->TrackBar2->isEnabled());
    EXPECT_EQ(tab->TrackBar2->value(), 130);
    EXPECT_EQ(tab->DBGrid5->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("广播地址"));

    // Toggling a box enables or disables its companion widget at once, with no save in between.
    tab->cb3->setChecked(false);
    EXPECT_FALSE(tab->dtp1->isEnabled());
    tab->cb5->setChecked(true);
    EXPECT_TRUE(tab->TrackBar2->isEnabled());
    EXPECT_EQ(tab->offTimeLabel->buddy(), tab->dtp1);
    EXPECT_EQ(tab->volumeLabel->buddy(), tab->TrackBar2);
}

TEST_F(SystemSettingsTest, UnreadableStoredValuesShowTheDefaults)
{
    // Neither value parses as a time or an integer, so load falls back to 20:00:00 and 85.
    writeSettings("stroff=1\nstrofftime=late\nstrposr2=loud\n");
    makeTab();
    tab->load();
    EXPECT_EQ(tab->dtp1->time(), QTime(20, 0, 0));
    EXPECT_EQ(tab->TrackBar2->value(), 85);
    // The fallback is silent: no message is shown for unreadable values.
    EXPECT_TRUE(boxes.shown.isEmpty());
}

TEST_F(SystemSettingsTest, SavingWritesEveryFlagAndTheFileAtOnce)
{
    makeTab();
    tab->load();
    tab->cb1->setChecked(true);
    tab->cb2->setChecked(true);
    tab->cb3->setChecked(true);
    tab->dtp1->setTime(QTime(21, 5, 0));
    tab->cb4->setChecked(true);
    tab->cb5->setChecked(true);
    // One click stores all six settings and writes the file.
    tab->BitBtn30Click();
    EXPECT_EQ(boxes.shown, QStringList{QStringLiteral("数据保存成功！")});
    const auto s = saved();
    EXPECT_EQ(s->strstart, QStringLiteral("1"));
    EXPECT_EQ(s->strmin, QStringLiteral("1"));
    EXPECT_EQ(s->stroff, QStringLiteral("1"));
    // The time is written zero-padded as hh:mm:ss, so 21:05 becomes "21:05:00".
    EXPECT_EQ(s->strofftime, QStringLiteral("21:05:00"));
    EXPECT_EQ(s->strover, QStringLiteral("1"));
    EXPECT_EQ(s->strvolue, QStringLiteral("1"));
    // Checking cb1 makes the save create the login entry at entryPath.
    EXPECT_TRUE(QFile::exists(entryPath()));

    // cb3 stays checked here; the other four flags must each come back as "0".
    tab->cb1->setChecked(false);
    tab->cb2->setChecked(false);
    tab->cb4->setChecked(false);
    tab->cb5->setChecked(false);
    tab->BitBtn30Click();
    EXPECT_EQ(boxes.shown.last(), QStringLiteral("数据保存成功！"));
    EXPECT_FALSE(QFile::exists(entryPath())) << "unchecking start at login deletes the entry";
    const auto t = saved();
    EXPECT_EQ(t->strstart + t->strmin + t->strover + t->strvolue, QStringLiteral("0000"));
}

TEST_F(SystemSettingsTest, TheTimetableDatabaseIsCheckedBeforeItIsSaved)
{
    writeSettings("strdbtype=pgsql\nstrdbhost=10.0.0.5\nstrdbport=5433\nstrdbname=bells\nstrdbuser=pa\n");
    makeTab();
    tab->load();
    EXPECT_EQ(tab->dbTypeBox->currentData().toString(), QStringLiteral("pgsql"));
    EXPECT_EQ(tab->dbHostEdit->text(), QStringLiteral("10.0.0.5"));
    EXPECT_EQ(tab->dbPortEdit->text(), QStringLiteral("5433"));
    // The server fields are editable because the loaded type is a server type.
    EXPECT_TRUE(tab->dbHostEdit->isEnabled());

    // ReadOther makes the password file readable by others, which the save must refuse.
    writeFile(QStringLiteral("pw-open"), "secret\n");
    QFile::setPermissions(path(QStringLiteral("pw-open")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    struct Case
    {
        QString host, port, passFile, told;
    };
    // Refused in turn: an empty host, port 70000 (above 65535), and a password file that others
    // can read.
    const Case refused[] = {
        {QString(), QStringLiteral("5432"), QString(), QStringLiteral("没有填写服务器地址！")},
        {QStringLiteral("db"), QStringLiteral("70000"), QString(), QStringLiteral("服务器端口无效！")},
        {QStringLiteral("db"), QStringLiteral("5432"), path(QStringLiteral("pw-open")), QStringLiteral("chmod 600")},
    };
    for (const Case &c : refused) {
        tab->dbHostEdit->setText(c.host);
        tab->dbPortEdit->setText(c.port);
        tab->dbPassFileEdit->setText(c.passFile);
        tab->dbSaveClick();
        // Contains rather than equals, because the permission message is only known to mention
        // chmod 600.
        EXPECT_TRUE(boxes.shown.last().contains(c.told)) << qPrintable(boxes.shown.last());
        // The file still holds the host from load, so the refused save wrote nothing.
        EXPECT_EQ(saved()->strdbhost, QStringLiteral("10.0.0.5")) << "nothing saved";
    }

    writeFile(QStringLiteral("pw"), "secret\n");
    // Owner-only read and write is the permission the save accepts.
    QFile::setPermissions(path(QStringLiteral("pw")), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    tab->dbHostEdit->setText(QStringLiteral("db.school"));
    tab->dbPortEdit->setText(QStringLiteral("5432"));
    tab->dbPassFileEdit->setText(path(QStringLiteral("pw")));
    tab->dbSaveClick();
    EXPECT_EQ(boxes.shown.last(), QStringLiteral("数据库设置已保存，重新启动本软件后生效！"));
    auto s = saved();
    EXPECT_EQ(s->strdbtype, QStringLiteral("pgsql"));
    EXPECT_EQ(s->strdbhost, QStringLiteral("db.school"));
    EXPECT_EQ(s->strdbpassfile, path(QStringLiteral("pw")));

    // Back to the local file: the server's values are kept for a later return.
    tab->dbTypeBox->setCurrentIndex(tab->dbTypeBox->findData(QStringLiteral("sqlite")));
    // Choosing sqlite disables the server fields at once.
    EXPECT_FALSE(tab->dbHostEdit->isEnabled());
    tab->dbHostEdit->setText(QString());
    tab->dbSaveClick();
    s = saved();
    EXPECT_EQ(s->strdbtype, QStringLiteral("sqlite"));
    EXPECT_EQ(s->strdbhost, QStringLiteral("db.school"));
}

TEST_F(SystemSettingsTest, UncheckingTheShutdownKeepsItsTime)
{
    writeSettings("stroff=1\nstrofftime=6:30:00\n");
    makeTab();
    tab->load();
    // The time is changed while the box is still checked, then the box is cleared.
    tab->dtp1->setTime(QTime(7, 15, 0));
    tab->cb3->setChecked(false);
    // Saving writes stroff as "0" and leaves the stored time as it was, not 7:15.
    tab->BitBtn30Click();
    EXPECT_EQ(saved()->stroff, QStringLiteral("0"));
    EXPECT_EQ(saved()->strofftime, QStringLiteral("6:30:00")) << "the time of an unchecked box is not taken";

    // Reloading replaces the unsaved 7:15 with the stored time.
    tab->load();
    EXPECT_FALSE(tab->dtp1->isEnabled());
    tab->cb3->setChecked(true);
    EXPECT_EQ(tab->dtp1->time(), QTime(6, 30, 0)) << "checking it again shows the kept time";
}

TEST_F(SystemSettingsTest, UncheckingStartAtLoginWithoutAnEntryIsNoError)
{
    // strstart=1 but no entry file exists, so unchecking has nothing to delete.
    writeSettings("strstart=1\n");
    makeTab();
    tab->load();
    tab->cb1->setChecked(false);
    tab->BitBtn30Click();
    EXPECT_EQ(boxes.shown, QStringList{QStringLiteral("数据保存成功！")});
    EXPECT_EQ(saved()->strstart, QStringLiteral("0"));
}

TEST_F(SystemSettingsTest, AnEntryThatCannotBeWrittenIsReportedAndNoFlagIsSaved)
{
    writeSettings("strmin=0\n");
    // The autostart folder's place is taken by a file: the entry cannot be made.
    writeFile(QStringLiteral("xdg/autostart"), "not a folder");
    makeTab();
    tab->load();
    tab->cb1->setChecked(true);
    tab->cb2->setChecked(true);
    // The save fails at the login entry step, before the settings file is written.
    tab->BitBtn30Click();
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_TRUE(boxes.shown[0].startsWith(QStringLiteral("开机自动启动设置失败："))) << qPrintable(boxes.shown[0]);
    // Even the in-memory settings keep both flags at "0", so the failure stops the save before any
    // flag is set.
    EXPECT_EQ(appSettings().strstart, QStringLiteral("0"));
    EXPECT_EQ(appSettings().strmin, QStringLiteral("0"));
    EXPECT_EQ(saved()->strmin, QStringLiteral("0"));
}

TEST_F(SystemSettingsTest, ASettingsFileThatCannotBeSavedIsNoSuccess)
{
    // A folder where the settings file should be: it can be neither read nor replaced.
    destroyAppSettings();
    // Creating a file inside chimecast.ini makes that path a folder.
    writeFile(QStringLiteral("chimecast.ini/x"), "");
    makeTab();
    tab->load();
    tab->cb4->setChecked(true);
    tab->BitBtn30Click();
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_TRUE(boxes.shown[0].startsWith(QStringLiteral("设置文件无法保存："))) << qPrintable(boxes.shown[0]);
    // Unlike a login entry failure, here the in-memory change stays and only the file write fails.
    EXPECT_EQ(appSettings().strover, QStringLiteral("1")) << "kept in memory";
}

TEST_F(SystemSettingsTest, TheStartVolumeSliderSoundsAtOnceAndStoresOnlyTheStartVolume)
{
    writeSettings("strposr=40\nstrposr2=85\nstrvolue=0\n");
    makeTab();
    tab->load();
    // ProcessVolume is one shared instance, so the word is restored at the end for later tests.
    const quint32 before = ProcessVolume::instance().word();
    // The expected words scale the position by 65000/169: 169 gives 65000 and 26 gives 10000.
    tab->TrackBar2->setValue(169);
    EXPECT_EQ(ProcessVolume::instance().word(), volumeWord(65000, 65000));
    // The slider updates strposr2 in memory at once and leaves strposr alone.
    EXPECT_EQ(appSettings().strposr2, QStringLiteral("169"));
    EXPECT_EQ(appSettings().strposr, QStringLiteral("40"));

    // With balance 1 the whole level goes to the first channel of the word.
    balance = 1;
    tab->TrackBar2->setValue(26);
    EXPECT_EQ(ProcessVolume::instance().word(), volumeWord(10000, 0)) << "the balance chooses the channel";
    balance = kBalanceCentre;

    // With cb5 unchecked the slider is disabled, yet its position reaches the file.
    EXPECT_FALSE(tab->TrackBar2->isEnabled());
    // The save still writes the disabled slider's position while strvolue stays "0".
    tab->BitBtn30Click();
    EXPECT_EQ(saved()->strposr2, QStringLiteral("26"));
    EXPECT_EQ(saved()->strvolue, QStringLiteral("0"));
    ProcessVolume::instance().setWord(before);
}

TEST_F(SystemSettingsTest, ShowingTheTabDoesNotChangeTheVolume)
{
    writeSettings("strposr2=100\n");
    makeTab();
    // A distinct level set before load shows whether load sounds the slider's position.
    ProcessVolume::instance().setWord(volumeWord(20000, 20000));
    tab->load();
    // Two loads both set the slider to 100, yet the word must not move.
    tab->load();
    EXPECT_EQ(ProcessVolume::instance().word(), volumeWord(20000, 20000));
    EXPECT_EQ(tab->TrackBar2->value(), 100);
}

TEST_F(SystemSettingsTest, BroadcastContentIsCheckedStoredListedByTitleAndDeleted)
{
    makeTab();
    tab->load();
    // Deleting from the empty grid asks and changes nothing.
    tab->BitBtn35Click();
    // Questions are recorded as title and text joined by '|'; deleting with no row selected still
    // asks.
    EXPECT_EQ(boxes.questions, QStringList{QStringLiteral("询问|您确定要删除选中的这条记录吗？")});
    EXPECT_TRUE(broadcasts().isEmpty());

    tab->Edit5->setText(QStringLiteral("http://127.0.0.1:8000/radio"));
    // The title is checked first: with only an address, the refusal is about the title.
    tab->BitBtn34Click();
    EXPECT_EQ(boxes.shown, QStringList{QStringLiteral("标题不能为空！")});
    tab->Edit4->setText(QStringLiteral("News"));
    tab->Edit5->clear();
    tab->BitBtn34Click();
    EXPECT_EQ(boxes.shown.last(), QStringLiteral("地址不能为空！"));
    // Neither refused attempt inserted a row.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from b_gbb")).toInt(), 0);

    // A repeated title and an address that is no URL are both accepted.
    const char *const entries[][2] = {
        {"News", "http://127.0.0.1:8000/news"},
        {"Alarm", "udp://127.0.0.1:9000"},
        {"News", "not checked at all"},
    };
    for (const auto &e : entries) {
        tab->Edit4->setText(QString::fromUtf8(e[0]));
        tab->Edit5->setText(QString::fromUtf8(e[1]));
        tab->BitBtn34Click();
        // Each successful insert clears both fields.
        EXPECT_TRUE(tab->Edit4->text().isEmpty());
        EXPECT_TRUE(tab->Edit5->text().isEmpty());
    }
    // Sorted by title; the two News rows here are in both insertion and address order.
    EXPECT_EQ(broadcasts(), (QStringList{QStringLiteral("Alarm=udp://127.0.0.1:9000"),
                                         QStringLiteral("News=http://127.0.0.1:8000/news"),
                                         QStringLiteral("News=not checked at all")}));

    // Row 2 is the second News entry.
    tab->DBGrid5->selectRow(2);
    // The first question is answered no, so the row count stays at three.
    boxes.answers = {false};
    tab->BitBtn35Click();
    EXPECT_EQ(broadcasts().size(), 3);
    // The second click deletes the selected row.
    tab->BitBtn35Click();
    EXPECT_EQ(broadcasts(), (QStringList{QStringLiteral("Alarm=udp://127.0.0.1:9000"),
                                         QStringLiteral("News=http://127.0.0.1:8000/news")}));
    // Only the two refusals showed messages; inserts and deletes show none.
    EXPECT_EQ(boxes.shown.size(), 2) << qPrintable(boxes.shown.join(QLatin1Char('|')));
}

TEST_F(SystemSettingsTest, AFailedInsertKeepsWhatWasTyped)
{
    makeTab();
    tab->load();
    // query_only makes SQLite refuse writes, so the insert fails.
    exec(QStringLiteral("pragma query_only = 1"));
    tab->Edit4->setText(QStringLiteral("News"));
    tab->Edit5->setText(QStringLiteral("http://127.0.0.1/news"));
    tab->BitBtn34Click();
    // Reset before the ASSERT below, so a failed assertion cannot leave the database read-only.
    exec(QStringLiteral("pragma query_only = 0"));
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_TRUE(boxes.shown[0].startsWith(QStringLiteral("数据库操作失败：")));
    // A failed insert keeps both fields as typed, unlike a successful one.
    EXPECT_EQ(tab->Edit4->text(), QStringLiteral("News"));
    EXPECT_EQ(tab->Edit5->text(), QStringLiteral("http://127.0.0.1/news"));
}

} // namespace
