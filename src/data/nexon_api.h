#pragma once

#include "data/http_exchange.h"

#include <QByteArray>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <optional>

class QTimer;

// What the NEXON Open API says about one character, as the card uses it.
struct CharacterProfile {
    QString name;
    QString job;
    qint64 level = 0;
    std::optional<qint64> power; // 전투력, when the stat reply names it
    qint64 arcane = 0; // the sum of the equipped 아케인심볼 forces
    qint64 authentic = 0; // the sum of every equipped 어센틱심볼 (그랜드 ones too)
    QString world; // world_name, empty when not given
    std::optional<qint64> exp; // the experience held within the level, when given
    QString expRate; // the share of the level's experience, as the API writes it ("71.325")
    friend bool operator==(const CharacterProfile &, const CharacterProfile &) = default;
};

// How one look-up went. Each failure the player can act on has its own kind: the API
// answers HTTP 400 for many of them, so the kind comes from the error body's name.
struct ApiOutcome {
    enum class Kind {
        Ok,
        BadKey, // OPENAPI00005
        NoCharacter, // OPENAPI00004 on the name look-up
        OtherCharacter, // the API's data is about another character than the one asked for
        Preparing, // OPENAPI00009: the data is being prepared
        NoData, // an answer with nothing in it for the character yet
        GameMaintenance, // OPENAPI00010
        ApiMaintenance, // OPENAPI00011 (or a 503 without a body naming another error)
        QuotaSpent, // OPENAPI00007 (or a 429 without a body naming another error)
        Forbidden, // OPENAPI00002
        ServerError, // OPENAPI00001, or a 5xx without an error body
        BadRequest, // OPENAPI00003, 00004 on a later call, 00006: the request was refused
        UnknownError, // another error name (see errorName), or another status
        Malformed, // an answer that is not what the API sends, or with figures no character has
        Network, // no connection, TLS refused, time-out, cut off
        NoKey, // no key to call with; nothing was sent
        Cancelled, // cancel(); never shown
    };
    Kind kind = Kind::Ok;
    QString errorName; // "OPENAPI00012" and the like, when the API named one
    int status = 0; // the HTTP status of the failed call, 0 when none was read
    QString detail; // for tests; never carries the key
    int calls = 0; // requests this look-up sent
    QString ocid; // the character's ocid, when known
    QString lookedUpAgain; // the ocid that was refused (or named another) and looked up again by name
    std::optional<CharacterProfile> profile;
    bool ok() const { return kind == Kind::Ok; }
};

// Reads one character from the NEXON Open API (MapleStory, Korean server) with the
// player's own key: the ocid by name (unless already known), then the basic data, the
// final stats and the symbols, one call after the other, at most four a second. Every
// call is one bounded HttpExchange; the key travels in the x-nxopen-api-key header only.
// The answers are decoded by rules/nexon_replies.h. A kept ocid that the API calls invalid,
// or whose data names another character, is looked up again once by name; data that still
// names another character ends the look-up as OtherCharacter. The caller may name ocids
// that are not to be looked up again (ones it saw looked up again to no avail).
class NexonApi : public QObject {
    Q_OBJECT

public:
    static constexpr const char *productionBase = "https://open.api.nexon.com/maplestory/v1";
    static constexpr int localTestPort = 18796;
    // A body of this many bytes or more is refused.
    static constexpr qint64 bodyLimit = 64 * 1024;
    static constexpr int transferTimeoutMs = 15000;
    static constexpr int totalDeadlineMs = 20000;
    // Calls start at least this far apart: a development key allows five a second.
    static constexpr int callSpacingMs = 250;

    // The API's base address: http://127.0.0.1:PORT/maplestory/v1 when localTestVariable
    // is exactly "1" (PORT from portVariable when it is 1 to 65535 in decimal digits,
    // else 18796), else the production address.
    static QUrl baseFor(const std::optional<QByteArray> &localTestVariable,
                        const std::optional<QByteArray> &portVariable);
    // The same over this process's environment.
    static QUrl processBase();

    explicit NexonApi(QUrl base, int timeoutMs = transferTimeoutMs, QObject *parent = nullptr);
    ~NexonApi() override;

    // Looks the character up; finished() follows exactly once, always from the event
    // loop. knownOcid, when not empty, saves the name look-up. An ocid in `notAgain` is
    // never looked up again by name. A call while a look-up runs cancels that one first.
    void load(const QString &key, const QString &name, const QString &knownOcid = QString(),
              const QSet<QString> &notAgain = {});
    void cancel();
    // Another spacing between calls (milliseconds, at least 0), for tests that play a day
    // of look-ups against a stand-in.
    void setCallSpacing(int ms) { spacingMs_ = ms < 0 ? 0 : ms; }

    // The failure an answer of this status and body stands for, Ok for a 200. `lookup`:
    // the answer is to the name look-up.
    static ApiOutcome::Kind errorKind(int status, const QByteArray &body, bool lookup, QString *errorName = nullptr);

signals:
    // Each request as it goes out (what the day's quota counts).
    void callSent();
    void finished(const ApiOutcome &outcome);

private:
    enum class Step { Lookup, Basic, Stat, Symbols };
    void send(Step step);
    void sendNow();
    void answered(HttpExchange::Failure failure, const QString &detail);
    void read(const QByteArray &body);
    // Looks the name up again instead of trusting a kept ocid, once per look-up.
    bool lookUpAgain();
    void fail(ApiOutcome::Kind kind, const QString &detail);
    void complete();

    QUrl base_;
    HttpExchange *exchange_;
    QTimer *spacing_;
    int spacingMs_ = callSpacingMs;
    QByteArray key_;
    QString name_;
    Step step_ = Step::Lookup;
    bool relooked_ = false; // the ocid was looked up again after an invalid one
    bool ocidKept_ = false; // the ocid in use was kept from an earlier look-up
    QSet<QString> notAgain_; // ocids not to look up again
    ApiOutcome outcome_;
    CharacterProfile profile_;
    bool done_ = true;
};
