#include "app/advise_command.h"

#include "data/ground_table.h"
#include "platform/resources.h"
#include "rules/advice.h"
#include "rules/levels.h"
#include "rules/rules.h"
#include "ui/texts.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <cstdio>

namespace {

QString kindName(rules::ForceKind kind)
{
    return kind == rules::ForceKind::Arcane   ? QStringLiteral("arcane")
        : kind == rules::ForceKind::Authentic ? QStringLiteral("authentic")
                                              : QStringLiteral("none");
}

QString sourceName(rules::Source source)
{
    switch (source) {
    case rules::Source::Personal:
        return QStringLiteral("personal");
    case rules::Source::Api:
        return QStringLiteral("api");
    case rules::Source::Typed:
        return QStringLiteral("typed");
    case rules::Source::Table:
        break;
    }
    return QStringLiteral("table");
}

QJsonObject groundJson(const rules::ShownGround &g, qint64 level)
{
    QJsonArray monsters, gaps;
    for (const std::int64_t m : g.monsters) {
        monsters.append(qint64(m));
        gaps.append(qint64(m) - level);
    }
    return QJsonObject{{QStringLiteral("region"), QString::fromStdString(g.region)},
                       {QStringLiteral("name"), QString::fromStdString(g.name)},
                       {QStringLiteral("force"), kindName(g.force)},
                       {QStringLiteral("need"), qint64(g.need)},
                       {QStringLiteral("monsters"), monsters},
                       {QStringLiteral("gaps"), gaps}};
}

QString groundLine(const rules::ShownGround &g, qint64 level)
{
    QString line = QString::fromStdString(g.region) + u' ' + QString::fromStdString(g.name);
    if (g.force != rules::ForceKind::None)
        line += QStringLiteral(" · %1 %2").arg(Texts::forceName(g.force == rules::ForceKind::Arcane)).arg(g.need);
    if (!g.monsters.empty())
        line += QStringLiteral(" · %1 %2").arg(Texts::monstersTitle(), Texts::monsterLevels(g.monsters, level));
    return line;
}

QByteArray adviceJson(const rules::Advice &a, const AdviseRequest &r)
{
    QJsonObject out{{QStringLiteral("level"), r.level},
                    {QStringLiteral("kind"), r.terrain ? QStringLiteral("terrain") : QStringLiteral("efficiency")},
                    {QStringLiteral("source"), sourceName(a.source)},
                    {QStringLiteral("shortOfForce"), a.shortOfForce},
                    {QStringLiteral("ground"), groundJson(a.ground, r.level)},
                    {QStringLiteral("unknownGroundsAhead"), a.unknownGroundsAhead}};
    if (a.have)
        out.insert(QStringLiteral("have"), qint64(*a.have));
    if (a.next) {
        QJsonObject next = groundJson(a.next->ground, r.level);
        next.insert(QStringLiteral("level"), qint64(a.next->level));
        next.insert(QStringLiteral("moreForce"), qint64(a.next->moreForce));
        out.insert(QStringLiteral("next"), next);
    }
    QJsonArray alternatives;
    for (const rules::ShownGround &g : a.alternatives)
        alternatives.append(groundJson(g, r.level));
    out.insert(QStringLiteral("alternatives"), alternatives);
    return QJsonDocument(out).toJson(QJsonDocument::Compact) + '\n';
}

QString adviceLine(const rules::Advice &a, const AdviseRequest &r)
{
    QStringList parts{
        QStringLiteral("Lv.%1 %2").arg(r.level).arg(r.terrain ? Texts::terrainTitle() : Texts::efficiencyTitle())};
    const bool arcane = a.ground.force == rules::ForceKind::Arcane;
    if (a.shortOfForce)
        parts << Texts::forceShortfall(arcane) + QStringLiteral(" · ") + Texts::nearestGroundTitle();
    parts << groundLine(a.ground, r.level);
    if (a.have && a.ground.force != rules::ForceKind::None)
        parts << Texts::playerForce(*a.have);
    if (a.next) {
        const QString name = QString::fromStdString(a.next->ground.name);
        parts << (a.next->moreForce > 0
                      ? Texts::nextForMoreForce(QString::fromStdString(a.next->ground.region), name,
                                                a.next->ground.force == rules::ForceKind::Arcane, a.next->moreForce)
                            .constFirst()
                      : Texts::nextAtLevel(a.next->level, name).constFirst());
    }
    if (a.unknownGroundsAhead)
        parts << Texts::unknownGroundsNote();
    QStringList others;
    for (const rules::ShownGround &g : a.alternatives)
        others << groundLine(g, r.level);
    if (!others.isEmpty())
        parts << QStringLiteral("자리가 없으면: ") + others.join(QStringLiteral(" / "));
    return parts.join(QStringLiteral(" · ")) + u'\n';
}

void write(std::FILE *stream, const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

int adviseCommand(const AdviseRequest &request, int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const std::optional<QString> tableFile
        = platform::Resources::locate(QStringLiteral("Offline"), QStringLiteral("tsv"));
    const std::optional<GroundTable> table = tableFile ? GroundTable::load(*tableFile) : std::nullopt;
    const std::optional<QString> groundsFile
        = platform::Resources::locate(QStringLiteral("Grounds"), QStringLiteral("tsv"));
    std::string why;
    const std::optional<rules::Rules> rules
        = groundsFile ? rules::Rules::loadBeside(groundsFile->toStdString(), &why) : std::nullopt;
    if (!table || !rules) {
        write(stderr,
              QStringLiteral("maple-hunt: cannot read the hunting-ground data%1\n")
                  .arg(why.empty() ? QString() : QStringLiteral(": ") + QString::fromStdString(why))
                  .toLocal8Bit());
        return 1;
    }
    const rules::Kind kind = request.terrain ? rules::Kind::Terrain : rules::Kind::Efficiency;
    rules::AdviceInput input;
    input.level = request.level;
    input.kind = kind;
    if (request.arcane || request.authentic)
        input.typed = rules::Forces{request.arcane, request.authentic};
    input.row = table->row(request.level, kind);
    input.rowNext = table->next(request.level, kind);
    const std::optional<rules::Advice> advice = rules::advise(&rules->picker(), input);
    if (!advice) {
        // A level the table has nothing for: the card's own sentence.
        const QString sentence = request.level >= rules::topLevel ? Texts::highestLevel(rules::topLevel)
            : request.level < rules::firstTableLevel              ? Texts::belowTable(rules::firstTableLevel)
                                                                  : Texts::pastTable();
        write(stdout,
              request.json ? QJsonDocument(QJsonObject{{QStringLiteral("level"), request.level},
                                                       {QStringLiteral("advice"), QJsonValue::Null},
                                                       {QStringLiteral("says"), sentence}})
                                 .toJson(QJsonDocument::Compact)
                      + '\n'
                           : sentence.toUtf8() + '\n');
        return 0;
    }
    write(stdout, request.json ? adviceJson(*advice, request) : adviceLine(*advice, request).toUtf8());
    return 0;
}
