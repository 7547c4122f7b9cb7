#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

class HttpReplyReader;
class QTcpSocket;
class QTimer;

// One bounded HTTP/1.1 request and its answer over one fresh connection, on this
// object's thread (no network thread). TLS certificates are always verified, redirects
// are never followed, at most the reader's body limit is read, the whole exchange ends
// within its deadline, and ending it closes the connection at once. The caller writes
// the request's bytes (see request()); ended() reports once per start(), directly from
// the socket's or timer's signal or from cancel().
class HttpExchange : public QObject {
    Q_OBJECT

public:
    // How the exchange ended on the connection's side.
    enum class Failure {
        None, // the reader holds the answer (complete, refused or broken)
        Timeout, // no data for the transfer time-out, or past the total deadline
        Connection, // no connection, TLS refused, or the connection cut off
        Cancelled, // cancel()
    };

    HttpExchange(int transferTimeoutMs, int deadlineMs, QObject *parent = nullptr);
    ~HttpExchange() override;

    // "METHOD path HTTP/1.1" with Host, the given header lines (each ending in CRLF),
    // "Connection: close" and, with a body or for a method other than GET, its length.
    static QByteArray request(const QByteArray &method, const QUrl &target, const QByteArray &headerLines,
                              const QByteArray &body = QByteArray());

    // Connects to target's host (TLS for https) and sends requestBytes; the answer is
    // read by `reader`. A running exchange is torn down first without a report.
    void start(const QUrl &target, const QByteArray &requestBytes, std::unique_ptr<HttpReplyReader> reader);
    // Ends the running exchange; ended(Cancelled) follows at once. Nothing while idle.
    void cancel();

    bool running() const { return running_; }
    // The reader of the last exchange (nothing before the first).
    const HttpReplyReader *reader() const { return reader_.get(); }

signals:
    void ended(HttpExchange::Failure failure, const QString &detail);

private:
    void onConnected();
    void onReadyRead();
    void onDisconnected();
    void onSocketError();
    void settle();
    void finish(Failure failure, const QString &detail);
    void teardown();

    int transferTimeoutMs_;
    int deadlineMs_;
    QTimer *deadline_ = nullptr; // the whole exchange
    QTimer *idle_ = nullptr; // silence on the connection
    QTcpSocket *socket_ = nullptr; // a fresh connection per exchange
    std::unique_ptr<HttpReplyReader> reader_;
    QByteArray request_;
    bool running_ = false;
};
