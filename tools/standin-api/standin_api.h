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
// /character/basic, /character/stat and /character/symbol-equipment, the key in the
// x-nxopen-api-key header, and errors as {"error": {"name", "message"}} with the
// status each name comes with.
namespace standin {

class NexonApi : public QObject {
    Q_OBJECT

public:
    struct Symbol {
        QString name; // "아케인심볼 : 소멸의 여로", "그랜드 어센틱심볼 : 탈라하트", ...
        qint64 force = 0;
    };
    struct Character {
        QString name;
        QString job;
        qint64 level = 0;
        QString power; // the 전투력 entry's stat_value, as the API writes it
        QList<Symbol> symbols;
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
    // Every call whose path ends with pathSuffix (all calls when empty) answers this
    // error instead; an empty name ends it.
    void failWith(const QString &errorName, const QString &pathSuffix = QString());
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
    Script basicAnswer(const Character &character);
    static Script statAnswer(const Character &character);
    static Script symbolAnswer(const Character &character);
    static Script error(const QString &name);

    Server server_;
    QByteArray key_;
    std::map<QString, Character> byOcid_;
    std::map<QString, QString> ocidByName_;
    QString failure_;
    QString failurePath_;
    bool emptyDay_ = false;
    bool renewOnLookup_ = false;
    int issued_ = 0;
};

} // namespace standin
