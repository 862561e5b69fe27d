#pragma once
// The web console: an HTTP server inside the program that shows today, the timetables, the
// week, the song lists and the as-run log to a browser, and lets the users it knows change
// them and start and stop programmes. It is a client of the bell core like the window: it
// listens to the core's signals for today's plan and sends it queued commands; timetables,
// the week, the song lists and the accounts go through the window's typed stores, and every
// programme saved goes through the one check of a programme.
//
// Pages and the OpenAPI file are served from the program's resources; everything else is a
// JSON API under /api/. Plain HTTP is served on loopback only; on any other address only
// HTTPS, and without a usable certificate and key the console does not start (start() says
// why). Every change made through it is written to the as-run log with the user and the
// address it came from.
//
// Thread ownership: made, started and used on the window's thread (its event loop carries the
// server); never on the bell core's thread. The core is reached only by queued calls.

#include "db/as_run_log.h"
#include "db/user_store.h"
#include "scheduler/today_plan.h"
#include "scheduler/tomorrow_check.h"
#include "web/core_view.h"
#include "web/media_folders.h"
#include "web/sessions.h"

#include <QHostAddress>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class BellCore;
class SharedServer;
class StoreSet;
class TGlobal;
class WebServer;
class QHttpServerRequest;

struct WebConsoleConfig
{
    quint16 port = 0; // 0: off
    QString address = QStringLiteral("127.0.0.1");
    QString certificate; // PEM files; needed on any address but loopback
    QString key;
    QString musicFolder;       // where uploads go
    QStringList mediaFolders;  // further folders a path may name
    qint64 uploadLimitBytes = 200LL * 1024 * 1024;
    // Left free on the music folder's disk after an upload.
    qint64 keepFreeBytes = 100LL * 1024 * 1024;

    // From the settings (strwebport, strwebaddress, strwebcert, strwebkey, strwebdirs) and
    // the service's environment (CHIMECAST_WEB_PORT and _ADDRESS override; _CERT and _KEY
    // are the certificate when the settings name none).
    static WebConsoleConfig fromSettings(const TGlobal &settings);
};

struct WebConsoleContext
{
    StoreSet *stores = nullptr; // the window's stores
    AsRunLog *asRun = nullptr;  // reads the log; rows written through it reach the core
    BellCore *core = nullptr;   // queued calls only
    // Runs tomorrow's check, writes it to the as-run log and returns it; throws DbError.
    std::function<DayCheck()> checkTomorrow;
    // Why a file cannot be played ("" when it can): the content check of an upload.
    std::function<QString(const QString &path)> audioProblem;
    // The settings object the 设置 page reads and changes, and a call after it was saved.
    TGlobal *settings = nullptr;
    std::function<void()> settingsChanged;
    // Steady milliseconds (sessions, the login limit) and the wall clock.
    std::function<qint64()> steadyMs;
    std::function<QDateTime()> now;
    // The timetable server or mirror as the first tab tells it; empty without a server.
    std::function<QString()> serverState;
    // The shared timetable server, for the site view; null when this player has none.
    std::function<SharedServer *()> server;
    QString version;
};

class WebConsole : public QObject
{
    Q_OBJECT
public:
    explicit WebConsole(WebConsoleContext context, QObject *parent = nullptr);
    ~WebConsole() override;

    // Starts serving; false, with the reason in the user's words in status(), when it cannot
    // (no certificate for a network address, the port taken). A console on already is
    // stopped first. Port 0 in the config: off.
    bool start(const WebConsoleConfig &config);
    void stop();
    bool running() const { return server_ != nullptr; }
    quint16 port() const { return port_; }
    // One line for the settings tab: where it listens, or why it does not.
    QString status() const { return status_; }
    // Whether that line tells of a problem (the console was asked for and could not start).
    bool statusIsProblem() const { return statusProblem_; }
    // Called after the 设置 page saved the settings.
    void setSettingsChanged(std::function<void()> changed) { c_.settingsChanged = std::move(changed); }

    // What the server does with one request (used by WebServer).
    struct Reply
    {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
        QList<std::pair<QByteArray, QByteArray>> headers;
    };
    Reply handle(const QHttpServerRequest &request);
    // {"error": text}
    static QByteArray errorBody(const QString &text);

Q_SIGNALS:
    void statusChanged(const QString &status);

private:
    struct Caller
    {
        QString user;
        UserRole role = UserRole::view;
        QString address;
        WebSession *session = nullptr; // null for an API token
    };

    void setStatus(const QString &text, bool warning);

    Reply route(const QHttpServerRequest &request, const QString &path, const QString &method);
    Reply staticFile(const QString &path);
    Reply login(const QHttpServerRequest &request, const QString &address);
    Reply logout(const QHttpServerRequest &request, const Caller &caller);
    std::optional<Caller> authenticate(const QHttpServerRequest &request, const QString &address);
    // Logs a change made through the console in the as-run log (user and address).
    void audit(const Caller &caller, const QString &what);

    QJsonObject statusJson() const;
    QJsonObject todayJson() const;
    Reply asRun(const QHttpServerRequest &request);
    Reply timetables(const QString &method, const QStringList &parts, const QJsonObject &body, const Caller &caller);
    Reply week(const QString &method, const QStringList &parts, const QJsonObject &body, const Caller &caller);
    Reply songLists(const QString &method, const QStringList &parts, const QJsonObject &body, const Caller &caller);
    Reply media(const QHttpServerRequest &request);
    Reply upload(const QHttpServerRequest &request, const Caller &caller);
    Reply manual(const QString &action, const QJsonObject &body, const Caller &caller);
    Reply settingsRoute(const QString &method, const QJsonObject &body, const Caller &caller);
    Reply users(const QString &method, const QStringList &parts, const QJsonObject &body, const Caller &caller);
    Reply token(const QString &method, const Caller &caller);
    Reply checkTomorrow(const Caller &caller);
    Reply site(const QHttpServerRequest &request, const QStringList &parts);

    WebConsoleContext c_;
    WebConsoleConfig config_;
    std::unique_ptr<WebServer> server_;
    MediaFolders folders_{QString(), {}};
    quint16 port_ = 0;
    bool secure_ = false;
    QString status_;
    bool statusProblem_ = false;
    SessionTable sessions_;
    LoginLimiter limiter_;

    // What the core told last.
    CoreView core_;
};

// Errors as the API returns them: {"error": text} with the status.
WebConsole::Reply errorReply(int status, const QString &text);
