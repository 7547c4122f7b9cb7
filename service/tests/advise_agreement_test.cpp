// The service's answer and the program's own `maple-hunt --advise` agree: for a table of
// characters, the grounds the service names (or its shortfall) are what the program
// advises for the same level and Forces, in both kinds.
#include "character.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "shipped_rules.h"

namespace {

struct Advised {
    int status = -1;
    QJsonObject advice;
    QByteArray errors;
};

Advised advise(std::int64_t level, std::int64_t arcane, std::int64_t authentic, bool terrain)
{
    QStringList arguments{QStringLiteral("--advise"), QString::number(level),        QStringLiteral("--arcane"),
                          QString::number(arcane),    QStringLiteral("--authentic"), QString::number(authentic),
                          QStringLiteral("--json")};
    if (terrain)
        arguments << QStringLiteral("--terrain");
    QProcess program;
    program.start(QStringLiteral(MAPLE_HUNT_PROGRAM), arguments);
    Advised out;
    if (!program.waitForFinished(30000))
        return out;
    out.status = program.exitCode();
    out.errors = program.readAllStandardError();
    out.advice = QJsonDocument::fromJson(program.readAllStandardOutput()).object();
    return out;
}

TEST(AdviseAgreement, TheServiceAndTheProgramAdviseAlike)
{
    struct Case {
        std::int64_t level, arcane, authentic;
    };
    const Case cases[] = {
        {200, 30, 0},    {205, 0, 0},      {215, 120, 0},    {220, 1320, 0},   {230, 520, 0},
        {240, 660, 0},   {245, 1320, 0},   {255, 880, 0},    {259, 1320, 0},   {260, 1320, 10},
        {264, 1320, 10}, {264, 800, 10},   {265, 1320, 100}, {270, 1320, 130}, {275, 1320, 240},
        {280, 0, 350},   {285, 1320, 600}, {290, 1320, 700}, {297, 1320, 880}, {299, 0, 0},
    };
    for (const Case &c : cases) {
        const Character character{"Hero", "히어로", c.level, 1, c.arcane, c.authentic};
        const nlohmann::json reply = nlohmann::json::parse(encodeReply(character, shippedRules()));
        for (const bool terrain : {false, true}) {
            SCOPED_TRACE(std::to_string(c.level) + " ✦" + std::to_string(c.arcane) + " ⬢" + std::to_string(c.authentic)
                         + (terrain ? " terrain" : " efficiency"));
            const Advised advised = advise(c.level, c.arcane, c.authentic, terrain);
            ASSERT_EQ(advised.status, 0) << advised.errors.constData();
            const QJsonObject ground = advised.advice.value(QStringLiteral("ground")).toObject();
            const nlohmann::json &place = reply[terrain ? "terrain" : "efficiency"];
            if (advised.advice.value(QStringLiteral("shortOfForce")).toBool()) {
                EXPECT_TRUE(place.is_null()) << place.dump();
                EXPECT_EQ(reply["minimum"], ground.value(QStringLiteral("need")).toInteger());
                continue;
            }
            ASSERT_TRUE(place.is_object()) << reply.dump();
            EXPECT_EQ(place["region"], ground.value(QStringLiteral("region")).toString().toStdString());
            EXPECT_EQ(place["map"], ground.value(QStringLiteral("name")).toString().toStdString());
            EXPECT_EQ(place["need"], ground.value(QStringLiteral("need")).toInteger());
            EXPECT_EQ(place["kind"], ground.value(QStringLiteral("force")).toString().toStdString());
        }
    }
}

} // namespace
