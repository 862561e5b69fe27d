#pragma once
// The HTTP side of the web console: Qt's HTTP server handing every request to the console and
// writing its reply. It also looks at each request's head as it arrives: a body announced
// larger than the limit, or sent in chunks of unknown total, is refused (413, 411) and the
// connection closed before the body is taken in, so an oversized upload fills neither memory
// nor disk.
//
// Thread ownership: the thread it was made on (the window's).

#include <QAbstractHttpServer>
#include <QHash>
#include <QPointer>

#include <functional>

class QHttpServerRequest;
class QSslConfiguration;
class QTcpServer;
class QTcpSocket;
class WebConsole;

class WebServer : public QAbstractHttpServer
{
    Q_OBJECT
public:
    WebServer(WebConsole &console, qint64 bodyLimit, QObject *parent = nullptr);

    // Listens on one address and port (0: the kernel chooses), over TLS with `tls`; the port,
    // 0 when it failed (`error` says why).
    quint16 listenOn(const QHostAddress &address, quint16 port, const QSslConfiguration *tls, QString *error);

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    void guard(QTcpSocket *socket);

    WebConsole &console_;
    qint64 bodyLimit_;
    // Per connection: body bytes of the current request still to come.
    QHash<QTcpSocket *, qint64> remaining_;
};
