#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <atomic>
#include <deque>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QTcpServer;
class QTcpSocket;

// A loopback HTTP/1.1 server that plays the recommendation service for tests, demos
// and soak runs: it answers every request with a scripted reply and records what it
// received. It listens on 127.0.0.1 only and closes each connection after answering.
namespace standin {

struct Header {
    Header() = default;
    Header(QByteArray name, QByteArray value)
        : name(std::move(name))
        , value(std::move(value))
    {
    }
    QByteArray name;
    QByteArray value;
};
using HeaderList = std::vector<Header>;

// One request as it arrived.
struct Received {
    QByteArray method;
    QByteArray target; // the request target, e.g. "/v1/hunt"
    QByteArray version; // e.g. "HTTP/1.1"
    HeaderList headers; // in arrival order, names as sent
    QByteArray body;

    // The value of the named header (names compared without regard to case); several
    // headers of that name are joined with ", "; nothing when there is none.
    std::optional<QByteArray> header(QByteArrayView name) const;
};

// One scripted answer.
struct Script {
    int status = 200;
    QByteArray reason; // the reason phrase; a standard one for the status when empty
    HeaderList headers; // sent after the status line, before the framing headers
    QByteArray body;

    // Framing. By default "Content-Length" gives the body's size. `contentLength`
    // announces another size (the stand-in still sends `body` only, then closes unless
    // `holdOpen`); `announceLength` false sends no length, so the body ends when the
    // connection closes; `chunked` sends the body with "Transfer-Encoding: chunked".
    std::optional<qint64> contentLength;
    bool announceLength = true;
    bool chunked = false;

    int delayMs = 0; // wait this long after the request before answering
    int dripBytes = 0; // send the body in pieces of this many bytes...
    int dripIntervalMs = 0; // ...this far apart (0: all at once)
    bool holdOpen = false; // after sending, keep the connection open instead of closing
    // Sends `body` again and again without end (as chunks when `chunked`), as fast as the
    // client takes it; the stand-in itself buffers at most a few pieces.
    bool endless = false;
    bool drop = false; // close the connection without any answer

    // A JSON reply with status 200 and the given extra headers.
    static Script json(const QByteArray &body, const HeaderList &headers = {});
    // A reply with this status and an optional plain-text body.
    static Script withStatus(int status, const QByteArray &body = {});
    // A redirect of this status to the given location.
    static Script redirect(int status, const QByteArray &location);
    // A connection closed without an answer.
    static Script dropped();
    // A status 200 JSON answer whose body never ends: 4 KB pieces of spaces, as chunks or
    // until the connection closes, sent as fast as the client takes them.
    static Script flood(bool chunked);
};

// The standard reason phrase of an HTTP status ("Unknown" for others).
QByteArray reasonPhrase(int status);

class Server : public QObject {
    Q_OBJECT

public:
    using Responder = std::function<Script(const Received &)>;

    explicit Server(QObject *parent = nullptr);
    ~Server() override;

    // Serves HTTPS with this configuration (its certificate and private key) instead of
    // plain HTTP; call before listen().
    void setTls(const QSslConfiguration &configuration);
    // Listens on 127.0.0.1 at this port (0: a free port chosen by the system).
    bool listen(quint16 port = 0);
    quint16 port() const;
    QUrl url(const QString &path = QStringLiteral("/v1/hunt")) const;
    QString errorString() const;

    // Answers in this order, one script per request; when none is left, the fallback
    // (by default status 500 with the body "no reply scripted") answers.
    void enqueue(Script script);
    void setFallback(Script script);
    // Decides every answer itself instead of the queue and fallback.
    void setResponder(Responder responder);

    const QList<Received> &received() const { return received_; }
    // Connections accepted so far (over HTTPS: those whose handshake succeeded).
    int connections() const { return connections_; }
    // TLS handshakes that clients began, successful or not.
    int handshakesStarted() const { return handshakesStarted_; }
    // Connections that the client closed before the stand-in had finished its answer
    // (including answers held open).
    int closedByClient() const { return closedByClient_; }
    // Body bytes the stand-in has written to the network so far, over all connections.
    qint64 bodyBytesSent() const { return bodyBytesSent_; }
    // Connections open right now (closed by either side once the stand-in has seen it).
    int openConnections() const { return openCount_; }

    // Closes every open connection at once (without an answer where none was sent).
    void closeAll();

signals:
    void requestReceived(const standin::Received &request);
    // The client closed a connection before the answer was complete.
    void clientClosed();

private:
    class Connection;
    friend class Connection;

    Script answerFor(const Received &request);

    QTcpServer *server_ = nullptr;
    std::optional<QSslConfiguration> tls_;
    std::deque<Script> queue_;
    Script fallback_;
    Responder responder_;
    QList<Received> received_;
    std::vector<Connection *> open_;
    // The counters may be read from another thread (see BackgroundServer).
    std::atomic<int> connections_ = 0;
    std::atomic<int> handshakesStarted_ = 0;
    std::atomic<int> closedByClient_ = 0;
    std::atomic<int> openCount_ = 0;
    std::atomic<qint64> bodyBytesSent_ = 0;
};

// A Server on a thread of its own that answers every request with one script. It keeps
// sending while the thread under test is busy or blocked, as a real service would; only
// its counters may be read from outside.
class BackgroundServer {
public:
    explicit BackgroundServer(Script script);
    ~BackgroundServer();
    BackgroundServer(const BackgroundServer &) = delete;
    BackgroundServer &operator=(const BackgroundServer &) = delete;

    // Whether it listens on 127.0.0.1 at a free port.
    bool listening() const { return listening_; }
    QUrl url() const { return url_; }
    int connections() const { return server_->connections(); }
    int openConnections() const { return server_->openConnections(); }
    qint64 bodyBytesSent() const { return server_->bodyBytesSent(); }
    // Returns once the server's thread has handled everything that was waiting for it
    // when called (what the sockets had signalled included).
    void settle();

private:
    class Thread;
    Thread *thread_;
    QObject *context_;
    Server *server_ = nullptr;
    bool listening_ = false;
    QUrl url_;
};

} // namespace standin
