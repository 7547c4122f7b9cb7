#pragma once

#include "standin_service.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <map>
#include <optional>

// A loopback stand-in of the NEXON Open API's MapleStory endpoints the program calls,
// in the shapes the public client libraries document: GET /maplestory/v1/id,
// /character/basic (with character_exp and character_exp_rate, and with ?date= a past
// day's data), /character/stat, /character/symbol-equipment (with each symbol's level
// and growth), /character/list (the key's own account) and /notice, the key in the
// x-nxopen-api-key header, and errors as {"error": {"name", "message"}} with the status
// each name comes with.
namespace standin {

class NexonApi : public QObject {
    Q_OBJECT

public:
    struct Symbol {
        QString name; // "아케인심볼 : 소멸의 여로", "그랜드 어센틱심볼 : 탈라하트", ...
        qint64 force = 0;
        qint64 level = 20; // symbol_level
        qint64 growth = 0; // symbol_growth_count
        qint64 growthNeeded = 0; // symbol_require_growth_count
    };
    // The character at the end of a past day.
    struct DayEnd {
        qint64 level = 0;
        qint64 exp = 0;
    };
    struct Character {
        QString name;
        QString job;
        qint64 level = 0;
        QString power; // the 전투력 entry's stat_value, as the API writes it
        QList<Symbol> symbols;
        qint64 exp = 1234567; // character_exp
        QString expRate = QStringLiteral("12.345"); // character_exp_rate, as the API writes it
        QString world = QStringLiteral("스카니아");
        // The dated data by day ("2026-12-16"); a day not here answers as a day without data.
        std::map<QString, DayEnd> days = {};
    };
    struct Notice {
        QString title;
        QString date; // "2026-12-17T10:00+09:00"
        qint64 id = 0;
    };

    // The status the API answers an error name with (400 for names it does not know).
    static int statusOf(const QString &errorName);
    // Symbols whose forces add up to these totals, as a character would equip them:
    // Arcane ones of at most 220 each, Authentic ones of at most 110 (the sixth on a
    // 그랜드 어센틱심볼).
    static QList<Symbol> symbolsFor(qint64 arcane, qint64 authentic);

    // The key every call must carry.
    explicit NexonApi(const QByteArray &key, QObject *parent = nullptr);

    bool listen(quint16 port = 0);
    QUrl base() const;
    QString errorString() const { return server_.errorString(); }

    void add(const Character &character);
    // Replaces the character of that name (its experience now, its days, its symbols).
    void update(const Character &character);
    // The characters /character/list names for the key's account, in this order (added
    // characters are not listed unless named here).
    void setAccount(const QStringList &names) { account_ = names; }
    void setNotices(const QList<Notice> &notices) { notices_ = notices; }
    // The day /character/basic?date= refuses from (the API's today in Korea: it gives past
    // days only); empty for none.
    void setToday(const QString &day) { today_ = day; }
    // Every call whose path ends with pathSuffix (all calls when empty) answers this
    // error instead; an empty name ends it.
    void failWith(const QString &errorName, const QString &pathSuffix = QString());
    // From now on each answer of the latest basic data is followed by `exp` more
    // experience (within the level) for its character, its share worked out against
    // `levelNeed` (the experience its level takes) when that is above 0: a character who
    // plays between two look-ups.
    void gainBetweenAnswers(qint64 exp, qint64 levelNeed)
    {
        gain_ = exp;
        levelNeed_ = levelNeed;
    }
    // The share ("71.325") of `exp` in a level of `need`, rounded as the API rounds it.
    static QString shareText(qint64 exp, qint64 need);
    // The next basic answer carries only its date (a day without data), once.
    void answerEmptyDayOnce() { emptyDay_ = true; }
    // Gives a character another ocid; calls with the old one are refused as invalid.
    void renewOcid(const QString &name);
    // From now on every name look-up first gives the character another ocid (as renewOcid
    // does), so that no ocid answered lasts beyond the next look-up.
    void renewOcidOnLookup(bool on) { renewOnLookup_ = on; }
    // From now on the name look-up of `name` answers the ocid of the character `other`
    // (as when a nickname has passed to another character).
    void pointNameAt(const QString &name, const QString &other);
    // The ocid the name look-up answers for `name` (empty when none).
    QString ocidOf(const QString &name) const;

    int calls() const { return int(server_.received().size()); }
    int calls(const QString &pathSuffix) const;
    const QList<Received> &received() const { return server_.received(); }
    Server &server() { return server_; }

private:
    Script answer(const Received &request);
    // The answers of the endpoints, to a request that passed the checks they share.
    Script idAnswer(const QString &name);
    Script basicAnswer(const Character &character, const QString &date);
    static Script statAnswer(const Character &character);
    static Script symbolAnswer(const Character &character);
    Script listAnswer() const;
    Script noticeAnswer() const;
    static Script error(const QString &name);

    Server server_;
    QByteArray key_;
    std::map<QString, Character> byOcid_;
    std::map<QString, QString> ocidByName_;
    QString failure_;
    QString failurePath_;
    bool emptyDay_ = false;
    bool renewOnLookup_ = false;
    qint64 gain_ = 0;
    qint64 levelNeed_ = 0;
    int issued_ = 0;
    QStringList account_;
    QList<Notice> notices_;
    QString today_;
};

} // namespace standin
