#pragma once

#include "reply.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

// The outcome of one load: a decoded reply with its time to live, or an error.
struct LoadResult {
    enum class Error {
        None,
        UnsupportedUrl,    // no endpoint; nothing was sent
        BadServerResponse, // not HTTP, status other than 200, or a body of 8192 bytes or more
        Decoding,          // the body is not a valid reply
        Transport,         // connection, time-out, TLS or cancellation
    };
    Error error = Error::None;
    QString detail; // for logs and tests only
    std::optional<Reply> reply;
    qint64 ttl = 0; // 1 to 900 seconds
    bool ok() const { return error == Error::None; }
};

// The program's only network client: asks the recommendation service for one
// character's personal recommendation. One object per load; redirects are never
// followed, TLS certificates always verified.
class RecommendationService : public QObject {
    Q_OBJECT

public:
    // The process-wide endpoint, decided once on first use (thread-safe): the build's
    // "MapleServiceURL" when it names https://<label>.<service domain>/v1/hunt exactly;
    // else http://127.0.0.1:18796/v1/hunt when WENDREL_MAPLE_LOCAL_TEST is exactly "1";
    // else none.
    static const std::optional<QUrl> &endpoint();

    // The endpoint rules over given inputs (what endpoint() applies to the process).
    static std::optional<QUrl> resolveEndpoint(const QString &infoValue, const QString &serviceDomain,
                                               const std::optional<QByteArray> &localTestVariable);

    // Parses "X-Maple-TTL": missing, empty or malformed gives 900; clamped to 1..900.
    static qint64 parseTtl(const std::optional<QByteArray> &header);

    explicit RecommendationService(QObject *parent = nullptr);
    // For tests: another endpoint and a shorter transfer time-out.
    RecommendationService(std::optional<QUrl> endpoint, int transferTimeoutMs, QObject *parent = nullptr);
    ~RecommendationService() override;

    // Sends {"name": name, "refresh": manual}; finished() follows exactly once (also
    // after cancel()), delivered on this object's thread.
    void load(const QString &name, bool manual);
    // Aborts the request in flight; finished() then reports a transport error.
    void cancel();

signals:
    void finished(const LoadResult &result);

private:
    void complete(LoadResult result);

    std::optional<QUrl> target_;
    int transferTimeoutMs_;
    QNetworkAccessManager *manager_ = nullptr; // a fresh one per load
    QPointer<QNetworkReply> reply_;
    bool done_ = false;
};
