#pragma once
// Every SQL text the program issues, letter for letter (doubled and trailing blanks
// included). The typed stores own them; two-line statements are given as their two lines,
// run joined by a line break.

#include <QString>
#include <QStringList>

namespace Sql {

// ---- b_sjb
inline const QString selectTimetableForEditor =
    QStringLiteral("select * from b_sjb where sjmc= :sjmc  order by sjmc,kssj ");
inline const QString selectTimetableNames = QStringLiteral("select distinct sjmc from b_sjb order by sjmc ");
inline const QString selectTimetableByStart = QStringLiteral("select * from b_sjb where sjmc= :sjmc  order by kssj ");
inline const QString selectTimetableImportSource =
    QStringLiteral("select * from b_sjb where sjmc= :sjmc order by kssj ");
inline const QString deleteTimetable = QStringLiteral(" delete from b_sjb where sjmc= :sjmc  ");
inline const QString deleteEntry = QStringLiteral("delete from b_sjb where iid= :iid ");
inline const QString deleteEntryByName = QStringLiteral("delete from b_sjb where sjmc= :sjmc and jmmc= :jmmc ");
inline const QString deleteEntryFromEditor = QStringLiteral("delete from b_sjb where iid= :iid  ");
inline const QString insertEntryLine1 =
    QStringLiteral("insert into b_sjb(sjmc,jmmc,kssj,jssj,wjpath,bfsc,yldx,bffs,bfzt,wjbz)");
inline const QString insertEntryLine2 =
    QStringLiteral(" values(:sjmc,:jmmc,:kssj,:jssj,:wjpath,:bfsc,:yldx,:bffs,:bfzt,:wjbz)");

// ---- b_sjbjr
inline const QString deleteToday = QStringLiteral("delete from b_sjbjr");
inline const QString insertTodayLine1 =
    QStringLiteral("insert into b_sjbjr(sjmc,jmmc,kssj,jssj,wjpath,bfsc,yldx,bffs,bfzt,wjbz,over,ixh)");
inline const QString insertTodayLine2 =
    QStringLiteral(" values( :sjmc,:jmmc,:kssj,:jssj,:wjpath,:bfsc,:yldx,:bffs,:bfzt,:wjbz,:over,:ixh )");
inline const QString selectTodayByName = QStringLiteral("select * from b_sjbjr where sjmc= :sjmc  order by kssj ");
inline const QString selectTodayAll = QStringLiteral("select * from  b_sjbjr  order by kssj  ");
inline const QString markTodayEntry = QStringLiteral("update b_sjbjr set over= :over where iid= :iid ");
inline const QString selectTodayForDispatch = QStringLiteral("select * from b_sjbjr where sjmc= :sjmc order by kssj ");
inline const QString selectTodayEntry = QStringLiteral("select * from b_sjbjr where iid= :iid ");
inline const QString markTodayBefore = QStringLiteral("update b_sjbjr set over= :over,bfzt= :bfzt where kssj< :t0 ");
inline const QString markTodayEntryPlayed =
    QStringLiteral("update b_sjbjr set over= :over,bfzt= :bfzt where iid= :iid ");
inline const QString countTodayByState = QStringLiteral("select count(*) as expr1001 from b_sjbjr where over= :over ");
inline const QString selectTodayEntryManual = QStringLiteral("select * from b_sjbjr where iid= :iid  ");

// ---- b_gqlbmx and b_gqlbmxbak
inline const QString insertScratchSong =
    QStringLiteral("insert into b_gqlbmx(wjpath,wjmc,zsc) values(:wjpath,:wjmc,:zsc)");
inline const QString deleteScratch = QStringLiteral("delete from b_gqlbmx ");
inline const QString deleteScratchSong = QStringLiteral("delete from b_gqlbmx where iid= :iid  ");
inline const QString selectScratchDurations = QStringLiteral("select zsc from b_gqlbmx order by iid ");
inline const QString selectScratch = QStringLiteral("select * from b_gqlbmx order by iid ");
inline const QString deleteSavedListForSave = QStringLiteral("delete from b_gqlbmxbak where lbmc= :lbmc  ");
inline const QString insertSavedSong =
    QStringLiteral("insert into b_gqlbmxbak(wjpath,wjmc,lbmc,zsc) values(:wjpath,:wjmc,:lbmc,:zsc)");
inline const QString selectSavedListNames = QStringLiteral("select distinct lbmc  from b_gqlbmxbak order by lbmc ");
inline const QString selectSavedListForEdit =
    QStringLiteral("select * from b_gqlbmxbak where lbmc= :lbmc  order by iid ");
inline const QString insertScratchFromSaved =
    QStringLiteral("insert into b_gqlbmx(wjpath,wjmc,lbmc,zsc) values(:wjpath,:wjmc,:lbmc,:zsc)");
inline const QString deleteSavedList = QStringLiteral("delete from b_gqlbmxbak where lbmc= :lbmc ");
inline const QString deleteAllSavedLists = QStringLiteral("delete from b_gqlbmxbak   ");
inline const QString selectSavedListSongNames =
    QStringLiteral("select wjmc  from b_gqlbmxbak where lbmc= :lbmc  order by wjmc ");
inline const QString selectSavedList = QStringLiteral("select * from b_gqlbmxbak where lbmc= :lbmc ");
// The songs of a saved list with their files, so the song-list tab can mark a song whose file
// is gone.
inline const QString selectSavedListSongs =
    QStringLiteral("select wjmc,wjpath from b_gqlbmxbak where lbmc= :lbmc order by wjmc ");
inline const QString selectSavedListForPlay =
    QStringLiteral("select * from b_gqlbmxbak where lbmc= :lbmc order by iid ");
inline const QString updateScratchSongDuration =
    QStringLiteral("update b_gqlbmx set zsc= :zsc where iid= :iid "); // a song's own length
inline const QString selectTimetablesUsingList =
    QStringLiteral("select distinct sjmc from b_sjb where wjpath= :wjpath and wjbz= :wjbz order by sjmc ");

// ---- b_gbb, x_jrb, x_sjbsz
inline const QString selectBroadcasts = QStringLiteral("select * from b_gbb order by bt ");
inline const QString insertBroadcast = QStringLiteral("insert into b_gbb(bt,strwz) values(:bt,:strwz)");
inline const QString deleteBroadcast = QStringLiteral("delete from b_gbb where iid= :iid ");
inline const QString selectHolidays = QStringLiteral("select * from  x_jrb   ");
inline const QString selectHolidaysById = QStringLiteral("select * from x_jrb order by iid ");
inline const QString insertHoliday = QStringLiteral("insert into x_jrb(rq) values(:rq)");
inline const QString deleteHoliday = QStringLiteral("delete from x_jrb where iid= :iid ");
inline const QString selectWeekly = QStringLiteral("select * from x_sjbsz ");
inline const QString selectWeeklyForEditor = QStringLiteral("select * from x_sjbsz  ");
inline const QString updateWeekly =
    QStringLiteral("update x_sjbsz set xq1= :xq1,xq2= :xq2,xq3= :xq3,xq4= :xq4,xq5= :xq5,xq6= :xq6,xq7= :xq7 ");
// Puts back the one row of the weekly assignment when the update found none.
inline const QString insertWeekly =
    QStringLiteral("insert into x_sjbsz(xq1,xq2,xq3,xq4,xq5,xq6,xq7) values(:xq1,:xq2,:xq3,:xq4,:xq5,:xq6,:xq7)");

// ---- b_bfrz, the as-run log (schema version 2): one row per event of a programme.
// Date 'YYYY-MM-DD', time 'HH:MM:SS'; yy holds the reason of a problem, empty otherwise.
inline const QString createAsRunLog =
    QStringLiteral("create table b_bfrz(iid integer primary key autoincrement,rq text,sj text,sjmc varchar(100),"
                   "jmmc varchar(200),kssj text,sjlx varchar(20),bfnr varchar(255),xms integer,yy varchar(255))");
inline const QString createAsRunLogIndex = QStringLiteral("create index b_bfrz_rq on b_bfrz(rq)");
inline const QString setSchemaVersion2 = QStringLiteral("pragma user_version = 2");
inline const QString selectSchemaVersion = QStringLiteral("pragma user_version");
inline const QString insertAsRunLine1 =
    QStringLiteral("insert into b_bfrz(rq,sj,sjmc,jmmc,kssj,sjlx,bfnr,xms,yy,bfms,fzdb,yxdb,dycs,sbgz,gzms)");
inline const QString insertAsRunLine2 =
    QStringLiteral(" values(:rq,:sj,:sjmc,:jmmc,:kssj,:sjlx,:bfnr,:xms,:yy,:bfms,:fzdb,:yxdb,:dycs,:sbgz,:gzms)");
inline const QString selectAsRunByDate = QStringLiteral("select * from b_bfrz where rq= :rq order by iid ");
inline const QString selectAsRunProblems =
    QStringLiteral("select * from b_bfrz where rq= :rq and yy<>'' order by iid ");
inline const QString countAsRunOfEntry =
    QStringLiteral("select count(*) as n from b_bfrz where rq= :rq and sjmc= :sjmc and jmmc= :jmmc and kssj= :kssj ");
inline const QString deleteAsRunBefore = QStringLiteral("delete from b_bfrz where rq< :rq ");
// The rows not yet copied to the site's log on the timetable server, oldest first.
inline const QString selectAsRunAfter =
    QStringLiteral("select iid,rq,sj,sjmc,jmmc,kssj,sjlx,bfnr,xms,yy from b_bfrz where iid> :iid order by iid limit 1000");
// Marks past the waiting entries that start before t0, their play state kept ("未播放").
inline const QString markTodayBeforeWaiting =
    QStringLiteral("update b_sjbjr set over= :over where kssj< :t0 and over= :waiting ");

// ---- b_bfrz gains what went to the sound device (schema version 4), on the row that ends a
// programme: bfms the seconds of audio handed to the device, fzdb the peak and yxdb the RMS
// level in dBFS after the volume (-100 for silence), dycs the underruns, sbgz why the device
// failed while playing (empty when it did not) and gzms the seconds it had played by then.
// All NULL on rows that carry no measurement.
inline const QStringList addAsRunLevel = {
    QStringLiteral("alter table b_bfrz add column bfms real"),
    QStringLiteral("alter table b_bfrz add column fzdb real"),
    QStringLiteral("alter table b_bfrz add column yxdb real"),
    QStringLiteral("alter table b_bfrz add column dycs integer"),
    QStringLiteral("alter table b_bfrz add column sbgz varchar(255)"),
    QStringLiteral("alter table b_bfrz add column gzms real"),
};
inline const QString setSchemaVersion4 = QStringLiteral("pragma user_version = 4");

// ---- b_jrzt, today's state (schema version 3): one row (iid 1) that keeps with today's table
// the date it was resolved for and the programme playing now, so that a start never takes
// yesterday's rows for today's and a programme cut short by a crash is told as such.
inline const QString createTodayState =
    QStringLiteral("create table b_jrzt(iid integer primary key,rq text,sjmc varchar(100),bfiid integer,"
                   "bfjmmc varchar(200),bfkssj text,bfsj text)");
inline const QString insertTodayState =
    QStringLiteral("insert into b_jrzt(iid,rq,sjmc,bfiid,bfjmmc,bfkssj,bfsj) values(1,'','',0,'','','')");
inline const QString setSchemaVersion3 = QStringLiteral("pragma user_version = 3");
inline const QString selectTodayState = QStringLiteral("select * from b_jrzt where iid=1");
inline const QString updateTodayStateDate = QStringLiteral("update b_jrzt set rq= :rq,sjmc= :sjmc where iid=1");
inline const QString updateTodayStatePlaying =
    QStringLiteral("update b_jrzt set bfiid= :bfiid,bfjmmc= :bfjmmc,bfkssj= :bfkssj,bfsj= :bfsj where iid=1");
// Today's table as the bell core writes it: every row with the key the core gave it, so the
// plan in memory and the rows on disk name each programme alike.
inline const QString insertTodayWithKey =
    QStringLiteral("insert into b_sjbjr(iid,sjmc,jmmc,kssj,jssj,wjpath,bfsc,yldx,bffs,bfzt,wjbz,over,ixh)"
                   " values(:iid,:sjmc,:jmmc,:kssj,:jssj,:wjpath,:bfsc,:yldx,:bffs,:bfzt,:wjbz,:over,:ixh)");
inline const QString selectTodayInPlanOrder = QStringLiteral("select * from b_sjbjr order by kssj,iid");

// ---- x_rlb, the calendar (schema version 5): special days and holidays that cover a date or
// a range of dates. lx is "特殊日" (a timetable of its own, sjmc, or "无") or "节假日"; bz the
// note. Dates 'YYYY-MM-DD', first (ksrq) and last (jsrq) day included. Single holidays of x_jrb
// keep their meaning beside it.
inline const QString createCalendar =
    QStringLiteral("create table x_rlb(iid integer primary key autoincrement,ksrq text,jsrq text,lx varchar(20),"
                   "sjmc varchar(100),bz varchar(200))");
inline const QString setSchemaVersion5 = QStringLiteral("pragma user_version = 5");
inline const QString selectCalendarBetween =
    QStringLiteral("select * from x_rlb where ksrq<= :last and jsrq>= :first order by iid ");
inline const QString selectCalendarAll = QStringLiteral("select * from x_rlb order by ksrq,iid ");
inline const QString insertCalendar =
    QStringLiteral("insert into x_rlb(ksrq,jsrq,lx,sjmc,bz) values(:ksrq,:jsrq,:lx,:sjmc,:bz)");
inline const QString updateCalendarDays = QStringLiteral("update x_rlb set ksrq= :ksrq,jsrq= :jsrq where iid= :iid ");
inline const QString deleteCalendar = QStringLiteral("delete from x_rlb where iid= :iid ");
// The single holidays within a range ('YYYY-MM-DD' and 'YYYY-MM-DD HH:MM:SS' alike).
inline const QString deleteHolidaysBetween = QStringLiteral("delete from x_jrb where rq>= :first and rq< :after ");
// ---- web_users, the web console's accounts (schema version 6): one row per user. role is
// "admin", "edit" or "view"; hash the password's argon2id string (salt and cost inside it);
// token the SHA-256 of the user's API token in hex, empty when none. A shared table: the
// accounts live with the timetables. This step stays apart so that it can be renumbered.
inline const QString createUsers =
    QStringLiteral("create table web_users(iid integer primary key autoincrement,name varchar(100) unique,"
                   "role varchar(10),hash varchar(200),token varchar(100) default '')");
inline const QString setSchemaVersion6 = QStringLiteral("pragma user_version = 6");
inline const QString selectUsers = QStringLiteral("select iid,name,role,hash,token from web_users order by name");
inline const QString selectUserByName =
    QStringLiteral("select iid,name,role,hash,token from web_users where name= :name");
inline const QString selectUserByToken =
    QStringLiteral("select iid,name,role,hash,token from web_users where token= :token and token<>''");
inline const QString insertUser =
    QStringLiteral("insert into web_users(name,role,hash,token) values(:name,:role,:hash,'')");
inline const QString updateUserPassword = QStringLiteral("update web_users set hash= :hash where name= :name");
inline const QString updateUserRole = QStringLiteral("update web_users set role= :role where name= :name");
inline const QString updateUserToken = QStringLiteral("update web_users set token= :token where name= :name");
inline const QString deleteUser = QStringLiteral("delete from web_users where name= :name");

// ---- The shared timetable database (a PostgreSQL server)
// The tables every player of a site shares live on the server; today's table b_sjbjr, the
// as-run log b_bfrz and the song-list scratch table b_gqlbmx stay in each player's local
// file, so that every player marks its own programmes. The statements above run unchanged on
// both databases; the ones below are the few that cannot be shared, each with the reason.
inline const QStringList sharedTables = {QStringLiteral("b_sjb"),       QStringLiteral("x_sjbsz"),
                                         QStringLiteral("x_jrb"),       QStringLiteral("b_gqlbmxbak"),
                                         QStringLiteral("b_gbb"),       QStringLiteral("x_rlb"),
                                         QStringLiteral("web_users")};

namespace Server {

// The server's schema version. SQLite keeps it in PRAGMA user_version, which PostgreSQL does
// not have, so the server keeps it in a one-row table of its own.
inline const QString createVersionTable =
    QStringLiteral("create table if not exists chimecast_schema(version integer not null)");
inline const QString selectVersion = QStringLiteral("select version from chimecast_schema");
inline const QString insertVersion = QStringLiteral("insert into chimecast_schema(version) values(:version)");
// Two players starting at once against an empty server: the second waits for the first
// one's schema instead of creating the tables twice (an advisory lock is PostgreSQL's own;
// the local file needs none, having one writer).
inline const QString lockSchema = QStringLiteral("select pg_advisory_xact_lock(4711021)");
// The mirror reads every table of one snapshot, so a timetable imported meanwhile on
// another player is seen either whole or not at all (SQLite reads are snapshots anyway).
inline const QString snapshotRead = QStringLiteral("set transaction isolation level repeatable read");
// The calendar table (server schema version 2), also the step from version 1.
inline const QString createCalendar =
    QStringLiteral("create table x_rlb(iid serial primary key,ksrq text,jsrq text,lx varchar(20),sjmc varchar(100),"
                   "bz varchar(200))");
inline const QString updateVersion = QStringLiteral("update chimecast_schema set version= :version");
// The shared tables. The local schema's INTEGER PRIMARY KEY AUTOINCREMENT is SQLite's own;
// PostgreSQL numbers keys with serial, and REAL is only single precision there.
inline const QStringList createTables = {
    QStringLiteral("create table b_sjb(iid serial primary key,sjmc varchar(100),jmmc varchar(200),kssj text,"
                   "jssj text,wjpath varchar(255),bfsc varchar(50),yldx double precision,bffs varchar(50),"
                   "bfzt varchar(30),wjbz varchar(20),over varchar(10) default 'N',ixh smallint)"),
    QStringLiteral("create index b_sjb_sjmc on b_sjb(sjmc)"),
    QStringLiteral("create table b_gqlbmxbak(iid serial primary key,wjpath varchar(255),wjmc varchar(200),"
                   "lbmc varchar(200),zsc text)"),
    QStringLiteral("create table b_gbb(iid serial primary key,bt varchar(255),strwz varchar(255))"),
    QStringLiteral("create table x_jrb(iid serial primary key,rq text)"),
    QStringLiteral("create table x_sjbsz(iid serial primary key,xq1 varchar(100),xq2 varchar(100),xq3 varchar(100),"
                   "xq4 varchar(100),xq5 varchar(100),xq6 varchar(100),xq7 varchar(100))"),
    QStringLiteral("insert into x_sjbsz(xq1,xq2,xq3,xq4,xq5,xq6,xq7) values('无','无','无','无','无','无','无')"),
    createCalendar,
    QStringLiteral("create table web_users(iid serial primary key,name varchar(100) unique,role varchar(10),"
                   "hash varchar(200),token varchar(100) default '')"),
    QStringLiteral("create table site_players(name varchar(100) primary key,address varchar(100),version varchar(30),"
                   "playing varchar(255),problem varchar(500),mirror varchar(100),clock text,seen timestamptz)"),
    QStringLiteral("create table site_asrun(iid serial primary key,player varchar(100),local_iid integer,rq text,sj text,"
                   "sjmc varchar(100),jmmc varchar(200),kssj text,sjlx varchar(20),bfnr varchar(255),xms integer,"
                   "yy varchar(255),unique(player,local_iid))"),
    QStringLiteral("create index site_asrun_rq on site_asrun(rq)"),
};
// Version 3 added the web console's accounts and the site's status and log to a server made at
// version 1 or 2.
inline const QStringList upgradeTo3 = {
    QStringLiteral("create table if not exists web_users(iid serial primary key,name varchar(100) unique,"
                   "role varchar(10),hash varchar(200),token varchar(100) default '')"),
    QStringLiteral("create table if not exists site_players(name varchar(100) primary key,address varchar(100),"
                   "version varchar(30),playing varchar(255),problem varchar(500),mirror varchar(100),clock text,"
                   "seen timestamptz)"),
    QStringLiteral("create table if not exists site_asrun(iid serial primary key,player varchar(100),local_iid integer,"
                   "rq text,sj text,sjmc varchar(100),jmmc varchar(200),kssj text,sjlx varchar(20),bfnr varchar(255),"
                   "xms integer,yy varchar(255),unique(player,local_iid))"),
    QStringLiteral("create index if not exists site_asrun_rq on site_asrun(rq)"),
};
// ---- The site: each player's status, written every minute (seen is the server's clock), and
// the as-run rows of every player, copied from each player's own log (local_iid is the row's
// key there, so a row sent twice is kept once).
inline const QString upsertPlayer = QStringLiteral(
    "insert into site_players(name,address,version,playing,problem,mirror,clock,seen) "
    "values(:name,:address,:version,:playing,:problem,:mirror,:clock,now()) on conflict(name) do update set "
    "address=excluded.address,version=excluded.version,playing=excluded.playing,problem=excluded.problem,"
    "mirror=excluded.mirror,clock=excluded.clock,seen=now()");
inline const QString selectPlayers = QStringLiteral(
    "select name,address,version,playing,problem,mirror,clock,"
    "cast(extract(epoch from now()-seen) as integer) as age,to_char(now(),'YYYY-MM-DD HH24:MI:SS') as servernow "
    "from site_players order by name");
inline const QString selectLastSent =
    QStringLiteral("select coalesce(max(local_iid),0) from site_asrun where player= :player");
inline const QString insertSiteRow = QStringLiteral(
    "insert into site_asrun(player,local_iid,rq,sj,sjmc,jmmc,kssj,sjlx,bfnr,xms,yy) "
    "values(:player,:local_iid,:rq,:sj,:sjmc,:jmmc,:kssj,:sjlx,:bfnr,:xms,:yy) on conflict(player,local_iid) do nothing");
inline const QString selectSiteRows = QStringLiteral(
    "select player,rq,sj,sjmc,jmmc,kssj,sjlx,bfnr,xms,yy from site_asrun where rq= :rq "
    "and (:player='' or player= :player) and (:problems=0 or yy<>'') order by sj,player,local_iid");
inline const QString probe = QStringLiteral("select 1");

} // namespace Server

// Copying a shared table into the local mirror: all its rows, keys kept, so that the editors
// read the same keys from the mirror as from the server. Same text on both databases.
inline QString selectForMirror(const QString &table, const QStringList &columns)
{
    return QStringLiteral("select %1 from %2 order by iid").arg(columns.join(QLatin1Char(',')), table);
}
inline QString deleteForMirror(const QString &table)
{
    return QStringLiteral("delete from %1").arg(table);
}
inline QString insertForMirror(const QString &table, const QStringList &columns)
{
    QStringList marks;
    for (qsizetype i = 0; i < columns.size(); ++i)
        marks.append(QStringLiteral("?"));
    return QStringLiteral("insert into %1(%2) values(%3)")
        .arg(table, columns.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
}

} // namespace Sql
