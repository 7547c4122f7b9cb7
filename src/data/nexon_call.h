#pragma once

#include "data/nexon_api.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

class HttpExchange;

// One call of the NEXON Open API with the player's own key: GET base + path with the
// given query, the key in the x-nxopen-api-key header only, the answer bounded as
// NexonApi bounds its own. For the calls beside a character's look-up (the dated history,
// the account's characters, the notices); the answer's body is for rules/nexon_replies.h
// to decode. finished() follows every get() exactly once, from the event loop.
class NexonCall : public QObject {
    Q_OBJECT

public:
    struct Result {
        ApiOutcome::Kind kind = ApiOutcome::Kind::Ok; // Ok: `body` holds the answer
        QString errorName; // the API's error name, when it named one
        int status = 0;
        QByteArray body;
        QString detail; // for logs and tests; never carries the key
        bool ok() const { return kind == ApiOutcome::Kind::Ok; }
    };
    using Query = QList<QPair<QString, QString>>;

    explicit NexonCall(QUrl base, QObject *parent = nullptr);
    ~NexonCall() override;

    // Sends the call (one running call is cancelled first, without a report). A key that
    // cannot go into a header ends it as NoKey without sending anything.
    void get(const QString &key, const QString &path, const Query &query);
    void cancel();
    bool running() const { return running_; }

signals:
    // The request went out (what the day's quota counts).
    void sent();
    void finished(const NexonCall::Result &result);

private:
    void answered(int failure, const QString &detail);
    void report(Result result);

    QUrl base_;
    HttpExchange *exchange_;
    bool running_ = false;
};
