#include "web/web_server.h"

#include "core/logging.h"
#include "web/web_console.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

// The head of a request is at most this long; a longer one is cut off by Qt's parser anyway.
constexpr qint64 kHeadLimit = 64 * 1024;

// Answers and closes without taking in the body: nobody reads the socket any more, Qt's own
// buffer stops at a few kilobytes (the sender is held back by TCP), and the connection closes
// once the answer is out.
void refuseAndClose(QTcpSocket *socket, int status, const QByteArray &reason, const QString &text)
{
    QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
    socket->setReadBufferSize(4096);
    const QByteArray body = WebConsole::errorBody(text);
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    out += "Content-Type: application/json\r\nConnection: close\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
    socket->write(out);
    socket->flush();
    socket->disconnectFromHost();
}

} // namespace

WebServer::WebServer(WebConsole &console, qint64 bodyLimit, QObject *parent)
    : QAbstractHttpServer(parent),
      console_(console),
      bodyLimit_(bodyLimit)
{}

quint16 WebServer::listenOn(const QHostAddress &address, quint16 port, const QSslConfiguration *tls, QString *error)
{
    QTcpServer *server = nullptr;
    if (tls) {
        auto *ssl = new QSslServer(this);
        ssl->setSslConfiguration(*tls);
        server = ssl;
    } else {
        server = new QTcpServer(this);
    }
    // Connected before bind() connects Qt's own handler: a new socket is still the server's
    // child here, and its guard becomes its first reader.
    connect(server, &QTcpServer::pendingConnectionAvailable, this, [this, server] {
        for (QTcpSocket *socket : server->findChildren<QTcpSocket *>(Qt::FindDirectChildrenOnly))
            guard(socket);
    });
    if (!server->listen(address, port)) {
        if (error)
            *error = server->errorString();
        delete server;
        return 0;
    }
    bind(server);
    return server->serverPort();
}

void WebServer::guard(QTcpSocket *socket)
{
    if (remaining_.contains(socket))
        return;
    remaining_.insert(socket, 0);
    connect(socket, &QObject::destroyed, this, [this, socket] { remaining_.remove(socket); });
    auto check = [this, socket] {
        qint64 &remaining = remaining_[socket];
        const qint64 available = socket->bytesAvailable();
        if (remaining >= available) {
            remaining -= available;
            return;
        }
        const QByteArray data = socket->peek(std::min<qint64>(available, kHeadLimit));
        const QByteArray head = data.mid(remaining);
        const qsizetype end = head.indexOf("\r\n\r\n");
        if (end < 0) {
            remaining = 0;
            return; // the head is not complete yet; looked at again with the next bytes
        }
        const QList<QByteArray> lines = head.left(end).split('\n');
        qint64 length = 0;
        for (const QByteArray &raw : lines) {
            const QByteArray line = raw.trimmed().toLower();
            if (line.startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
            if (line.startsWith("transfer-encoding:") && line.contains("chunked")) {
                qCWarning(lcWeb).noquote() << QStringLiteral("refused a chunked request from %1")
                                                  .arg(socket->peerAddress().toString());
                remaining_.remove(socket);
                refuseAndClose(socket, 411, "Length Required", QStringLiteral("请求必须给出长度！"));
                return;
            }
        }
        if (length > bodyLimit_) {
            qCWarning(lcWeb).noquote() << QStringLiteral("refused a request of %1 bytes from %2 (limit %3)")
                                              .arg(length)
                                              .arg(socket->peerAddress().toString())
                                              .arg(bodyLimit_);
            remaining_.remove(socket);
            refuseAndClose(socket, 413, "Payload Too Large",
                           QStringLiteral("文件太大，最大允许%1MB！").arg(bodyLimit_ / (1024 * 1024)));
            return;
        }
        // What of this request's body has not come yet; the rest of this read is its start.
        const qint64 bodyHere = head.size() - (end + 4);
        remaining = std::max<qint64>(0, length - bodyHere - (available - data.size()));
    };
    // The first of the socket's readers: it only peeks.
    connect(socket, &QTcpSocket::readyRead, this, check, Qt::DirectConnection);
    if (socket->bytesAvailable() > 0)
        check();
}

bool WebServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    const WebConsole::Reply reply = console_.handle(request);
    QHttpServerResponder responder = makeResponder(request, socket);
    responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(reply.status));
    responder.writeHeader("Content-Type", reply.contentType);
    responder.writeHeader("Content-Length", QByteArray::number(reply.body.size()));
    responder.writeHeader("Cache-Control", "no-store");
    responder.writeHeader("X-Content-Type-Options", "nosniff");
    responder.writeHeader("X-Frame-Options", "DENY");
    responder.writeHeader("Referrer-Policy", "no-referrer");
    responder.writeHeader("Content-Security-Policy",
                          "default-src 'self'; img-src 'self' data:; style-src 'self'; script-src 'self'; "
                          "frame-ancestors 'none'");
    for (const auto &[name, value] : reply.headers)
        responder.writeHeader(name, value);
    responder.writeBody(reply.body);
    return true;
}

void WebServer::missingHandler(const QHttpServerRequest &, QTcpSocket *)
{
    // Every request is handled (handleRequest answers 404 itself).
}
