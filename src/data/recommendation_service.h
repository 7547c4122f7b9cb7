#pragma once

#include "data/http_exchange.h"
#include "data/reply.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>

#include <memory>

// The outcome of one load: a decoded reply with its time to live, or an error.
struct LoadResult {
    enum class Error {
        None,
        UnsupportedUrl, // no endpoint; nothing was sent
        Serialization, // the request body could not be written (the name is not valid Unicode); nothing was sent
        BadServerResponse, // not HTTP, status other than 200, or a body of 8192 bytes or more
        Decoding, // the body is not a valid reply
        Transport, // connection, time-out, TLS, a cut-off body or cancellation
    };
    // What went wrong, finer than the error, for the player: the status line of the
    // settings menu names it.
    enum class Cause {
        None,
        NoEndpoint, // UnsupportedUrl
        InvalidName, // Serialization
        Status, // an answer with a status other than 200 and not a redirect (see status)
        Redirect, // a 3xx answer; redirects are never followed
        TooLarge, // a body (or its framing) over the limit
        Malformed, // not well-formed HTTP, a coding not understood, or a body that is not a reply
        Timeout, // no data for the transfer time-out, or past the total deadline
        Connection, // no connection, TLS refused, or the connection cut off
        Cancelled, // cancel() (an invalidation); never shown
    };
    Error error = Error::None;
    Cause cause = Cause::None;
    int status = 0; // the HTTP status when one was read, else 0
    QString detail; // for logs and tests only
    std::optional<Reply> reply;
    qint64 ttl = 0; // 1 to 900 seconds when ok()
    bool ok() const { return error == Error::None; }
};

// The client of a recommendation service (ServiceSource makes one per fetch): asks it for
// one character's personal recommendation (the player's own key goes to the NEXON Open
// API through NexonApi instead). One object per load; redirects are never followed, TLS
// certificates always verified, nothing cached or kept between loads. Like NexonApi it
// speaks HTTP/1.1 itself through HttpExchange, over one socket on this object's thread
// (no network thread), so every fetch is bounded: at most bodyLimit body bytes are read,
// the reply's framing is checked strictly, the whole fetch ends within its deadline, and
// ending a fetch closes its connection at once without waiting for anything.
class RecommendationService : public QObject {
    Q_OBJECT

public:
    // The time to live when the service gives none, and its bounds.
    static constexpr qint64 defaultTtl = 900;
    static constexpr qint64 minimumTtl = 1;
    // A body of this many bytes or more is refused.
    static constexpr qint64 bodyLimit = 8192;
    // The request fails when no data moves for this long.
    static constexpr int transferTimeoutMs = 25000;
    // The whole fetch, from sending to the last body byte, ends after this long whatever
    // the service does: a body dripped a byte at a time cannot keep it open.
    static constexpr int totalDeadlineMs = 30000;
    // The endpoint of a local test service.
    static constexpr const char *localTestEndpoint = "http://127.0.0.1:18796/v1/hunt";

    // The process-wide endpoint, decided once on first use (thread-safe): the build's
    // "MapleServiceURL" when it names https://<label>.<service domain>/v1/hunt exactly;
    // else the local test endpoint when WENDREL_MAPLE_LOCAL_TEST is exactly "1";
    // else none.
    static const std::optional<QUrl> &endpoint();

    // The endpoint rules over given inputs (what endpoint() applies to the process):
    // infoValue is the build's "MapleServiceURL" (empty for none), localTestVariable
    // the value of WENDREL_MAPLE_LOCAL_TEST (nothing when it is not set).
    static std::optional<QUrl> resolveEndpoint(const QString &infoValue, const QString &serviceDomain,
                                               const std::optional<QByteArray> &localTestVariable);

    // Parses "X-Maple-TTL": missing, empty or malformed gives 900; clamped to 1..900.
    static qint64 parseTtl(const std::optional<QByteArray> &header);

    // A client of the process-wide endpoint with the 25-second transfer time-out.
    explicit RecommendationService(QObject *parent = nullptr);
    // For tests: another endpoint (or none) and another transfer time-out (milliseconds, > 0).
    RecommendationService(std::optional<QUrl> endpoint, int timeoutMs, QObject *parent = nullptr);
    // For tests: also another total deadline (milliseconds, > 0).
    RecommendationService(std::optional<QUrl> endpoint, int timeoutMs, int deadlineMs, QObject *parent = nullptr);
    ~RecommendationService() override;

    // Sends {"name": name, "refresh": manual} by POST. finished() follows exactly once
    // per call, always later from the event loop of this object's thread (never from
    // inside load() or cancel()). A call while a load is running cancels that one first.
    void load(const QString &name, bool manual);
    // Aborts the request in flight; its finished() then reports a transport error.
    // Does nothing when no request is in flight.
    void cancel();

signals:
    void finished(const LoadResult &result);

private:
    void judge(HttpExchange::Failure failure, const QString &detail);
    void fail(LoadResult::Error error, LoadResult::Cause cause, const QString &detail);
    void complete(LoadResult result);

    std::optional<QUrl> target_;
    HttpExchange *exchange_ = nullptr;
    bool done_ = true; // no load in flight
    bool sent_ = false; // the load in flight went out on the exchange
};
