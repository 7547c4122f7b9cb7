// maple-standin-api: a loopback stand-in of the NEXON Open API for one character.
//
// Serves /maplestory/v1 on 127.0.0.1:--port (18796 by default, the program's local test
// port) for calls carrying --key, about the character given by --name, --class, --level,
// --power, --arcane and --authentic; --fail NAME answers every call with that error.
// Levelling: --exp (experience within the level) and --need (what the level takes, for the
// share), --gain (experience more after each answer of the latest data), --today (the
// API's day in Korea, yyyy-MM-dd) with --history N past days of dated data, each day's
// end --daily less than the one after it, --missing D leaving the day D days back without
// data.
// Prints "listening <base>" once it listens and one line per call unless --quiet.

#include "standin_api.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDate>

#include <algorithm>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("maple-standin-api"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A loopback stand-in of the NEXON Open API."));
    parser.addHelpOption();
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Port (0: any free one)."),
                                  QStringLiteral("port"), QStringLiteral("18796"));
    const QCommandLineOption key(QStringLiteral("key"), QStringLiteral("The key calls must carry."),
                                 QStringLiteral("key"), QStringLiteral("test_standin_key"));
    const QCommandLineOption name(QStringLiteral("name"), QStringLiteral("Character name."), QStringLiteral("name"),
                                  QStringLiteral("단풍사냥꾼"));
    const QCommandLineOption job(QStringLiteral("class"), QStringLiteral("Character class."), QStringLiteral("class"),
                                 QStringLiteral("아크메이지(불,독)"));
    const QCommandLineOption level(QStringLiteral("level"), QStringLiteral("Level."), QStringLiteral("level"),
                                   QStringLiteral("233"));
    const QCommandLineOption power(QStringLiteral("power"), QStringLiteral("전투력 as the API writes it."),
                                   QStringLiteral("power"), QStringLiteral("123456789"));
    const QCommandLineOption arcane(QStringLiteral("arcane"), QStringLiteral("Arcane Force."), QStringLiteral("force"),
                                    QStringLiteral("600"));
    const QCommandLineOption authentic(QStringLiteral("authentic"), QStringLiteral("Authentic Force."),
                                       QStringLiteral("force"), QStringLiteral("0"));
    const QCommandLineOption fail(QStringLiteral("fail"), QStringLiteral("Answer every call with this error."),
                                  QStringLiteral("name"));
    const QCommandLineOption quiet(QStringLiteral("quiet"), QStringLiteral("No line per call."));
    const QCommandLineOption exp(QStringLiteral("exp"), QStringLiteral("Experience within the level."),
                                 QStringLiteral("exp"), QStringLiteral("1234567"));
    const QCommandLineOption need(QStringLiteral("need"), QStringLiteral("The experience the level takes."),
                                  QStringLiteral("exp"), QStringLiteral("0"));
    const QCommandLineOption gain(QStringLiteral("gain"), QStringLiteral("Experience gained after each answer."),
                                  QStringLiteral("exp"), QStringLiteral("0"));
    const QCommandLineOption today(QStringLiteral("today"), QStringLiteral("The API's day in Korea."),
                                   QStringLiteral("yyyy-MM-dd"));
    const QCommandLineOption history(QStringLiteral("history"), QStringLiteral("Past days of dated data."),
                                     QStringLiteral("days"), QStringLiteral("0"));
    const QCommandLineOption daily(QStringLiteral("daily"), QStringLiteral("Experience a past day gained."),
                                   QStringLiteral("exp"), QStringLiteral("0"));
    const QCommandLineOption missing(QStringLiteral("missing"), QStringLiteral("A past day without data."),
                                     QStringLiteral("days back"), QStringLiteral("0"));
    parser.addOptions({port, key, name, job, level, power, arcane, authentic, fail, quiet, exp, need, gain, today,
                       history, daily, missing});
    parser.process(app);

    standin::NexonApi api(parser.value(key).toLatin1());
    standin::NexonApi::Character character{
        parser.value(name), parser.value(job), parser.value(level).toLongLong(), parser.value(power),
        standin::NexonApi::symbolsFor(parser.value(arcane).toLongLong(), parser.value(authentic).toLongLong())};
    character.exp = parser.value(exp).toLongLong();
    const qint64 levelNeed = parser.value(need).toLongLong();
    if (levelNeed > 0)
        character.expRate = standin::NexonApi::shareText(character.exp, levelNeed);
    // The past days end lower by the daily gain, one day after the other.
    const QDate day = QDate::fromString(parser.value(today), Qt::ISODate);
    if (day.isValid()) {
        api.setToday(day.toString(Qt::ISODate));
        qint64 end = character.exp;
        for (int back = 1; back <= parser.value(history).toInt(); ++back) {
            end = std::max<qint64>(0, end - parser.value(daily).toLongLong());
            if (back != parser.value(missing).toInt())
                character.days[day.addDays(-back).toString(Qt::ISODate)] = {character.level, end};
        }
    }
    api.add(character);
    api.gainBetweenAnswers(parser.value(gain).toLongLong(), levelNeed);
    if (parser.isSet(fail))
        api.failWith(parser.value(fail));
    if (!parser.isSet(quiet)) {
        QObject::connect(&api.server(), &standin::Server::requestReceived, [](const standin::Received &request) {
            std::printf("%s %s\n", request.method.constData(), request.target.constData());
            std::fflush(stdout);
        });
    }
    if (!api.listen(quint16(parser.value(port).toUInt()))) {
        std::fprintf(stderr, "maple-standin-api: cannot listen: %s\n", qPrintable(api.errorString()));
        return 1;
    }
    std::printf("listening %s\n", api.base().toString().toUtf8().constData());
    std::fflush(stdout);
    return app.exec();
}
