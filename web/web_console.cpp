/*
 * Answers each request to the console: handle() serves the fixed pages from the resources and
 * passes /api/ paths to route(). route() finds the caller by bearer token or session cookie,
 * checks the CSRF token on changes, parses a JSON body and weighs the caller's role before
 * choosing a handler by the path's first part. start() builds the listening WebServer, with TLS
 * whenever the address is not loopback or a certificate is named, and stop() drops it. The session
 * table and the login limiter are members, so they outlive a stop and a restart. A DbError thrown
 * by any handler becomes a 409 carrying the user's text.
 */
#include "web/web_console.h"

#include "core/logging.h"
#include "core/settings.h"
#include "db/statement.h"
#include "db/stores.h"
#include "scheduler/bell_core.h"
#include "web/credentials.h"
#include "web/web_server.h"

#include <QDir>
#include <QFile>
#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkInterface>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QUrlQuery>

namespace {

// The one cookie name: set at login, emptied at logout and searched for in every request.
const QByteArray kCookie = "chimecast_session";

QByteArray json(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Header names are matched without regard to case, as HTTP requires; the first match wins, and an
// absent header gives an empty string.
QString headerValue(const QHttpServerRequest &request, const QByteArray &name)
{
    for (const auto &[key, value] : request.headers()) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(value);
    }
    return {};
}

// Each Cookie header is split on ';' and every part is trimmed; matching "name=" with the '='
// skips cookies whose names only begin with this one. Example: "a=1; chimecast_session=abc" gives
// "abc".
QString cookieValue(const QHttpServerRequest &request, const QByteArray &name)
{
    for (const auto &[key, value] : request.headers()) {
        if (key.compare("cookie", Qt::CaseInsensitive) != 0)
            continue;
        for (const QByteArray &part : value.split(';')) {
            const QByteArray item = part.trimmed();
            if (item.startsWith(name + '='))
                return QString::fromLatin1(item.mid(name.size() + 1));
        }
    }
    return {};
}

// Methods not listed become "OTHER". changes() counts that as a change, so under /api/ such a
// request needs the 编辑 role and a CSRF token.
QString methodName(const QHttpServerRequest &request)
{
    switch (request.method()) {
    case QHttpServerRequest::Method::Get: return QStringLiteral("GET");
    case QHttpServerRequest::Method::Head: return QStringLiteral("HEAD");
    case QHttpServerRequest::Method::Post: return QStringLiteral("POST");
    case QHttpServerRequest::Method::Put: return QStringLiteral("PUT");
    case QHttpServerRequest::Method::Delete: return QStringLiteral("DELETE");
    case QHttpServerRequest::Method::Patch: return QStringLiteral("PATCH");
    default: break;
    }
    return QStringLiteral("OTHER");
}

// Everything but GET and HEAD counts as a change, OPTIONS and "OTHER" included.
bool changes(const QString &method)
{
    return method != QLatin1String("GET") && method != QLatin1String("HEAD");
}

// The address the console listens on: a name of this machine as given, "localhost" as the
// loopback address.
QHostAddress listenAddress(const QString &text)
{
    // Empty text and "localhost" give 127.0.0.1. Any other text is parsed as a numeric IPv4 or
    // IPv6 address; text that does not parse gives a null address, and start() refuses it.
    const QString t = text.trimmed();
    if (t.isEmpty() || t == QLatin1String("localhost"))
        return QHostAddress(QHostAddress::LocalHost);
    return QHostAddress(t);
}

} // namespace

// Used for every error answer; the content type stays at the Reply default, application/json.
WebConsole::Reply errorReply(int status, const QString &text)
{
    WebConsole::Reply r;
    r.status = status;
    r.body = WebConsole::errorBody(text);
    return r;
}

QByteArray WebConsole::errorBody(const QString &text)
{
    return json({{QStringLiteral("error"), text}});
}

WebConsoleConfig WebConsoleConfig::fromSettings(const TGlobal &s)
{
    WebConsoleConfig c;
    bool ok = false;
    // A port that does not parse or lies outside 1..65535 becomes 0, which means off. Example:
    // "8080" gives 8080, while "70000" gives 0.
    const int port = s.strwebport.trimmed().toInt(&ok);
    c.port = ok && port > 0 && port < 65536 ? quint16(port) : 0;
    c.address = s.strwebaddress.trimmed().isEmpty() ? QStringLiteral("127.0.0.1") : s.strwebaddress.trimmed();
    c.certificate = s.strwebcert.trimmed();
    c.key = s.strwebkey.trimmed();
    // Folders are separated by '|' and empty parts are dropped, so "a||b" gives ["a", "b"].
    c.mediaFolders = s.strwebdirs.split(QLatin1Char('|'), Qt::SkipEmptyParts);
    // The service's /etc/default/chimecast: a port and an address there take the place of the
    // settings file's; a certificate there is the default when the settings name none.
    const QString envPort = qEnvironmentVariable("CHIMECAST_WEB_PORT").trimmed();
    // A set environment port replaces the settings' port even when it is invalid, so "abc" turns
    // the console off.
    if (!envPort.isEmpty()) {
        const int p = envPort.toInt(&ok);
        c.port = ok && p > 0 && p < 65536 ? quint16(p) : 0;
    }
    const QString envAddress = qEnvironmentVariable("CHIMECAST_WEB_ADDRESS").trimmed();
    if (!envAddress.isEmpty())
        c.address = envAddress;
    // The environment's pair is used only when the settings name neither file; if they name just
    // one, start() reports the other as missing.
    if (c.certificate.isEmpty() && c.key.isEmpty()) {
        c.certificate = qEnvironmentVariable("CHIMECAST_WEB_CERT").trimmed();
        c.key = qEnvironmentVariable("CHIMECAST_WEB_KEY").trimmed();
    }
    return c;
}

// The pages live in the program's static library: their resources are registered by hand.
static void registerPages()
{
    // This must run before staticFile() opens ":/web/..." paths; otherwise those opens fail and
    // every page answers 404.
    Q_INIT_RESOURCE(web);
}

WebConsole::WebConsole(WebConsoleContext context, QObject *parent)
    : QObject(parent),
      c_(std::move(context)),
      core_(c_.core)
{
    registerPages();
    credentialsReady();
}

WebConsole::~WebConsole()
{
    stop();
}

void WebConsole::setStatus(const QString &text, bool warning)
{
    status_ = text;
    statusProblem_ = warning;
    if (warning)
        qCWarning(lcWeb).noquote() << text;
    else
        qCInfo(lcWeb).noquote() << text;
    Q_EMIT statusChanged(text);
}

bool WebConsole::start(const WebConsoleConfig &config)
{
    // Any running server is dropped first, so a failed start leaves the console off rather than
    // running on the old config.
    stop();
    config_ = config;
    // Port 0 is a choice, not a failure, so the status is not marked as a problem.
    if (config.port == 0) {
        setStatus(QStringLiteral("网页控制台未开启。"), false);
        return false;
    }
    const QHostAddress address = listenAddress(config.address);
    if (address.isNull()) {
        setStatus(QStringLiteral("网页控制台没有启动：地址“%1”无效！").arg(config.address), true);
        return false;
    }
    // Plain HTTP only on loopback; anywhere else only HTTPS with a certificate that reads.
    std::optional<QSslConfiguration> tls;
    // A loopback address gets TLS too when a certificate is named; loopback with only a key stays
    // plain HTTP.
    if (!address.isLoopback() || !config.certificate.isEmpty()) {
        QString why;
        QList<QSslCertificate> certs;
        QSslKey key;
        if (config.certificate.isEmpty() || config.key.isEmpty()) {
            why = QStringLiteral("没有设置证书和私钥");
        } else {
            certs = QSslCertificate::fromPath(config.certificate, QSsl::Pem);
            QFile keyFile(config.key);
            if (certs.isEmpty()) {
                why = QStringLiteral("证书“%1”无法读取").arg(config.certificate);
            } else if (!keyFile.open(QIODevice::ReadOnly)) {
                why = QStringLiteral("私钥“%1”无法读取：%2").arg(config.key, keyFile.errorString());
            } else {
                const QByteArray pem = keyFile.readAll();
                // The PEM does not say its algorithm here, so RSA, EC and DSA are tried in that
                // order. The first that parses is kept; if none does, the key is reported
                // unreadable.
                for (QSsl::KeyAlgorithm algorithm : {QSsl::Rsa, QSsl::Ec, QSsl::Dsa}) {
                    key = QSslKey(pem, algorithm, QSsl::Pem);
                    if (!key.isNull())
                        break;
                }
                if (key.isNull())
                    why = QStringLiteral("私钥“%1”无法读取").arg(config.key);
            }
        }
        if (!why.isEmpty()) {
            setStatus(QStringLiteral("网页控制台没有启动：%1，在网络地址上只能用HTTPS！").arg(why), true);
            return false;
        }
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.setLocalCertificateChain(certs);
        ssl.setPrivateKey(key);
        // Clients are not asked for certificates; callers are recognised by session or token
        // instead.
        ssl.setPeerVerifyMode(QSslSocket::VerifyNone);
        tls = ssl;
    }
    folders_ = MediaFolders(config.musicFolder, config.mediaFolders);
    // The upload limit becomes the server's body limit but is never below 1 MiB, so a limit of 0
    // still lets 1048576 bytes through.
    server_ = std::make_unique<WebServer>(*this, std::max<qint64>(config.uploadLimitBytes, 1024 * 1024));
    QString error;
    port_ = server_->listenOn(address, config.port, tls ? &*tls : nullptr, &error);
    // listenOn() returns the bound port or 0; on 0 the server is dropped at once, so running()
    // stays false.
    if (port_ == 0) {
        server_.reset();
        setStatus(QStringLiteral("网页控制台没有启动：%1:%2 无法使用（%3）！").arg(config.address).arg(config.port).arg(error),
                  true);
        return false;
    }
    // Decides whether the session cookies carry the Secure flag.
    secure_ = tls.has_value();
    QString host = address.toString();
    if (address.protocol() == QAbstractSocket::IPv6Protocol)
        host = QStringLiteral("[%1]").arg(host);
    setStatus(QStringLiteral("网页控制台：%1://%2:%3/").arg(secure_ ? QStringLiteral("https") : QStringLiteral("http"), host)
                  .arg(port_),
              false);
    return true;
}

void WebConsole::stop()
{
    // Stopping a console that is not running sets no status, so a failed start() keeps its own
    // reason visible.
    if (!server_)
        return;
    server_.reset();
    port_ = 0;
    setStatus(QStringLiteral("网页控制台已关闭。"), false);
}

WebConsole::Reply WebConsole::handle(const QHttpServerRequest &request)
{
    // Percent-escapes are decoded before any matching, so routes compare against plain text.
    const QString path = request.url().path(QUrl::FullyDecoded);
    const QString method = methodName(request);
    try {
        // Paths outside /api/, and the OpenAPI file, are read-only files; any other method gets
        // 404, not 405.
        if (!path.startsWith(QLatin1String("/api/")) || path == QLatin1String("/api/openapi.json")) {
            if (method != QLatin1String("GET") && method != QLatin1String("HEAD"))
                return errorReply(404, QStringLiteral("没有这个地址！"));
            return staticFile(path);
        }
        return route(request, path, method);
    } catch (const DbError &e) {
        qCWarning(lcWeb).noquote() << QStringLiteral("%1 %2: %3").arg(method, path, e.text());
        return errorReply(409, e.userText());
    }
}

WebConsole::Reply WebConsole::staticFile(const QString &path)
{
    // A fixed table of paths, each with its resource and content type; "/" and "/index.html" give
    // the same page, and any other path answers 404.
    static const QHash<QString, std::pair<QString, QByteArray>> files = {
        {QStringLiteral("/"), {QStringLiteral(":/web/index.html"), "text/html; charset=utf-8"}},
        {QStringLiteral("/index.html"), {QStringLiteral(":/web/index.html"), "text/html; charset=utf-8"}},
        {QStringLiteral("/app.js"), {QStringLiteral(":/web/app.js"), "text/javascript; charset=utf-8"}},
        {QStringLiteral("/style.css"), {QStringLiteral(":/web/style.css"), "text/css; charset=utf-8"}},
        {QStringLiteral("/api/openapi.json"), {QStringLiteral(":/web/openapi.json"), "application/json"}},
    };
    const auto it = files.constFind(path);
    if (it == files.constEnd())
        return errorReply(404, QStringLiteral("没有这个地址！"));
    QFile file(it->first);
    if (!file.open(QIODevice::ReadOnly))
        return errorReply(404, QStringLiteral("没有这个地址！"));
    Reply r;
    r.body = file.readAll();
    r.contentType = it->second;
    return r;
}

std::optional<WebConsole::Caller> WebConsole::authenticate(const QHttpServerRequest &request, const QString &address)
{
    // A bearer header decides alone: an unknown token fails even when a valid cookie is sent too.
    // The text after "Bearer " (7 characters) is trimmed and hashed, and the hash is looked up.
    // Without such a header, the cookie's session is touched with the steady clock; a null result
    // fails.
    const qint64 now = c_.steadyMs();
    const QString authorization = headerValue(request, "authorization");
    if (authorization.startsWith(QLatin1String("Bearer "), Qt::CaseInsensitive)) {
        const std::optional<UserAccount> user = c_.stores->users.userByToken(tokenHash(authorization.mid(7).trimmed()));
        if (!user)
            return std::nullopt;
        return Caller{user->name, user->role, address, nullptr};
    }
    WebSession *session = sessions_.touch(cookieValue(request, kCookie), now);
    if (!session)
        return std::nullopt;
    return Caller{session->user, session->role, address, session};
}

WebConsole::Reply WebConsole::route(const QHttpServerRequest &request, const QString &path, const QString &method)
{
    const QString address = request.remoteAddress().toString();
    // Login is the only /api/ route reached without a caller, and only by POST.
    if (path == QLatin1String("/api/login")) {
        if (method != QLatin1String("POST"))
            return errorReply(404, QStringLiteral("没有这个地址！"));
        return login(request, address);
    }
    const std::optional<Caller> found = authenticate(request, address);
    if (!found)
        return errorReply(401, QStringLiteral("请先登录！"));
    const Caller &caller = *found;
    // A change through a session carries the session's CSRF token; a script's API token
    // needs none (no browser sends it by itself).
    if (changes(method) && caller.session &&
        !sameSecret(headerValue(request, "x-csrf-token"), caller.session->csrf)) {
        qCWarning(lcWeb).noquote() << QStringLiteral("refused %1 %2 from %3 (%4): no valid CSRF token")
                                          .arg(method, path, address, caller.user);
        return errorReply(403, QStringLiteral("请求缺少有效的安全令牌，请刷新页面！"));
    }

    // mid(5) drops "/api/": "/api/manual/start" gives parts ["manual", "start"] and head "manual".
    // Empty segments vanish, so "/api//status" also reaches status.
    const QStringList parts = path.mid(5).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QString head = parts.value(0);
    QJsonObject body;
    // Uploads carry raw bytes and are not parsed; a change with an empty body gets an empty object
    // instead of a 400.
    if (changes(method) && head != QLatin1String("upload") && !request.body().isEmpty()) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(request.body(), &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            return errorReply(400, QStringLiteral("请求内容不是有效的JSON！"));
        body = doc.object();
    }

    // What each route needs: reading is open to every role; changes to 编辑; settings and
    // accounts to 管理. Logging out and one's own API token are every user's own business.
    UserRole needed = UserRole::view;
    // settings and users need 管理 for every method, reads included.
    if (head == QLatin1String("settings") || head == QLatin1String("users"))
        needed = UserRole::admin;
    else if (changes(method) && head != QLatin1String("logout") && head != QLatin1String("token"))
        needed = UserRole::edit;
    // Roles are compared as integers, so a higher enum value counts as more rights.
    if (int(caller.role) < int(needed)) {
        qCWarning(lcWeb).noquote() << QStringLiteral("refused %1 %2 from %3: %4 is %5")
                                          .arg(method, path, address, caller.user, roleLabel(caller.role));
        return errorReply(403, QStringLiteral("没有权限：需要“%1”权限！").arg(roleLabel(needed)));
    }

    // Each route is matched by head and method together; a method a route does not take falls
    // through to the 404 at the end.
    const bool get = method == QLatin1String("GET");
    if (head == QLatin1String("logout") && method == QLatin1String("POST"))
        return logout(request, caller);
    if (head == QLatin1String("session") && get) {
        Reply r;
        r.body = json({{QStringLiteral("user"), caller.user},
                       {QStringLiteral("role"), roleText(caller.role)},
                       {QStringLiteral("csrf"), caller.session ? caller.session->csrf : QString()}});
        return r;
    }
    if (head == QLatin1String("status") && get) {
        Reply r;
        r.body = json(statusJson());
        return r;
    }
    if (head == QLatin1String("today") && get) {
        Reply r;
        r.body = json(todayJson());
        return r;
    }
    if (head == QLatin1String("asrun") && get)
        return asRun(request);
    if (head == QLatin1String("site") && get)
        return site(request, parts);
    if (head == QLatin1String("check-tomorrow") && method == QLatin1String("POST"))
        return checkTomorrow(caller);
    if (head == QLatin1String("timetables"))
        return timetables(method, parts, body, caller);
    if (head == QLatin1String("week") || head == QLatin1String("holidays"))
        return week(method, parts, body, caller);
    if (head == QLatin1String("songlists"))
        return songLists(method, parts, body, caller);
    if (head == QLatin1String("media") && get)
        return media(request);
    if (head == QLatin1String("upload") && method == QLatin1String("POST"))
        return upload(request, caller);
    // Needs exactly one further part: "/api/manual/stop" passes "stop" as the action.
    if (head == QLatin1String("manual") && method == QLatin1String("POST") && parts.size() == 2)
        return manual(parts.at(1), body, caller);
    // Only "/api/settings" itself; longer paths under it end in 404.
    if (head == QLatin1String("settings") && parts.size() == 1)
        return settingsRoute(method, body, caller);
    if (head == QLatin1String("users"))
        return users(method, parts, body, caller);
    if (head == QLatin1String("token") && parts.size() == 1)
        return token(method, caller);
    return errorReply(404, QStringLiteral("没有这个地址！"));
}

WebConsole::Reply WebConsole::login(const QHttpServerRequest &request, const QString &address)
{
    const qint64 now = c_.steadyMs();
    // The limit is checked before the body is read; Retry-After is never below one second.
    if (!limiter_.allowed(address, now)) {
        qCWarning(lcWeb).noquote() << QStringLiteral("login from %1 refused: too many failed logins").arg(address);
        Reply r = errorReply(429, QStringLiteral("登录失败次数太多，请一分钟后再试！"));
        r.headers.append({"Retry-After", QByteArray::number(std::max(1, limiter_.retryAfterSeconds(address, now)))});
        return r;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(request.body());
    const QString user = doc.object().value(QStringLiteral("user")).toString();
    const QString password = doc.object().value(QStringLiteral("password")).toString();
    // A body that is not a JSON object gives empty fields, so every malformed body gets the same
    // 400; it does not count as a failed login.
    if (!doc.isObject() || user.isEmpty() || password.isEmpty())
        return errorReply(400, QStringLiteral("请输入用户名和密码！"));
    const std::optional<UserAccount> account = c_.stores->users.user(user);
    // An unknown user costs the same time as a wrong password, so names cannot be probed.
    static const QString dummy = hashPassword(QStringLiteral("no such user"));
    // verifyPassword comes first in the && so it runs even for an unknown name; the static dummy
    // hash is computed only once.
    const bool ok = verifyPassword(password, account ? account->hash : dummy) && account.has_value();
    if (!ok) {
        // Only a wrong name or password counts against the address.
        limiter_.failed(address, c_.steadyMs());
        qCWarning(lcWeb).noquote() << QStringLiteral("failed login as “%1” from %2").arg(user, address);
        return errorReply(401, QStringLiteral("用户名或密码错误！"));
    }
    // The session id goes into the cookie, and the CSRF token into the body; the page must send
    // that token back as X-CSRF-Token on every change.
    const WebSession &s = sessions_.open(account->name, account->role, address, c_.steadyMs());
    qCInfo(lcWeb).noquote() << QStringLiteral("%1 logged in from %2").arg(account->name, address);
    Reply r;
    r.body = json({{QStringLiteral("csrf"), s.csrf},
                   {QStringLiteral("user"), account->name},
                   {QStringLiteral("role"), roleText(account->role)}});
    // With no Max-Age the cookie ends when the browser closes; HttpOnly keeps it from scripts, and
    // SameSite=Strict keeps it off cross-site requests.
    QByteArray cookie = kCookie + '=' + s.id.toLatin1() + "; Path=/; HttpOnly; SameSite=Strict";
    if (secure_)
        cookie += "; Secure";
    r.headers.append({"Set-Cookie", cookie});
    return r;
}

WebConsole::Reply WebConsole::logout(const QHttpServerRequest &, const Caller &caller)
{
    // A token caller has no session to close, but still gets ok and the clearing cookie.
    if (caller.session) {
        qCInfo(lcWeb).noquote() << QStringLiteral("%1 logged out from %2").arg(caller.user, caller.address);
        sessions_.close(caller.session->id);
    }
    Reply r;
    r.body = json({{QStringLiteral("ok"), true}});
    // An empty value with the same Path and Max-Age=0 makes the browser drop the cookie.
    QByteArray cookie = kCookie + "=; Path=/; HttpOnly; SameSite=Strict; Max-Age=0";
    if (secure_)
        cookie += "; Secure";
    r.headers.append({"Set-Cookie", cookie});
    return r;
}

void WebConsole::audit(const Caller &caller, const QString &what)
{
    // The row carries the console event type, the wall-clock time and who changed what from where.
    // Without an as-run log the change is only written to the program's log.
    AsRunRecord r;
    r.at = c_.now();
    r.event = AsRunEvent::console;
    r.content = QStringLiteral("%1（用户%2，来自%3）").arg(what, caller.user, caller.address);
    qCInfo(lcWeb).noquote() << QStringLiteral("%1 from %2: %3").arg(caller.user, caller.address, what);
    if (c_.asRun)
        c_.asRun->write(r);
}
