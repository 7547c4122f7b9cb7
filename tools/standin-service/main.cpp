// maple-standin-service: a loopback stand-in for the recommendation service.
//
// Answers POST /v1/hunt on 127.0.0.1 with a canned reply: the body of --reply FILE as
// it is, or else a consistent recommendation built from --job, --level, --force,
// --power and --minimum whose "name" repeats the nickname of each request. Prints one
// line when it listens ("listening <url>") and, unless --quiet, one line per request.

#include "standin_service.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <limits>
#include <optional>

namespace {

struct Options {
    quint16 port = 18796;
    std::optional<QByteArray> replyFile;
    QString job;
    qint64 level = 275;
    qint64 force = 1320;
    qint64 power = 98765432;
    qint64 minimum = 1200;
    std::optional<QByteArray> ttl;
    int status = 200;
    int delayMs = 0;
    qint64 failEvery = 0;
    qint64 maxRequests = 0;
    bool quiet = false;
};

std::optional<qint64> number(const QString &text, qint64 low, qint64 high)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok || value < low || value > high)
        return std::nullopt;
    return value;
}

QByteArray builtInReply(const Options &options, const QString &name)
{
    QJsonObject reply{
        {QStringLiteral("name"), name},           {QStringLiteral("job"), options.job},
        {QStringLiteral("level"), options.level}, {QStringLiteral("force"), options.force},
        {QStringLiteral("power"), options.power}, {QStringLiteral("minimum"), options.minimum},
    };
    if (options.force >= options.minimum) {
        reply.insert(QStringLiteral("terrain"),
                     QJsonObject{{QStringLiteral("region"), QStringLiteral("오디움")},
                                 {QStringLiteral("map"), QStringLiteral("성문으로 가는 길 2")},
                                 {QStringLiteral("need"), options.minimum}});
        reply.insert(QStringLiteral("efficiency"),
                     QJsonObject{{QStringLiteral("region"), QStringLiteral("도원경")},
                                 {QStringLiteral("map"), QStringLiteral("어두운 숲 3")},
                                 {QStringLiteral("need"), options.force}});
    }
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

// The command line's options, each with its help text and default.
struct CommandLine {
    QCommandLineOption port{QStringLiteral("port"),
                            QStringLiteral("Port on 127.0.0.1 (0: any free port; default 18796)."),
                            QStringLiteral("port"), QStringLiteral("18796")};
    QCommandLineOption reply{QStringLiteral("reply"), QStringLiteral("Answer with the bytes of this file as the body."),
                             QStringLiteral("file")};
    QCommandLineOption job{QStringLiteral("job"),
                           QStringLiteral("Class in the built-in reply (default 아크메이지(불,독))."),
                           QStringLiteral("text"), QStringLiteral("아크메이지(불,독)")};
    QCommandLineOption level{QStringLiteral("level"), QStringLiteral("Level in the built-in reply (default 275)."),
                             QStringLiteral("n"), QStringLiteral("275")};
    QCommandLineOption force{QStringLiteral("force"),
                             QStringLiteral("Authentic Force in the built-in reply (default 1320)."),
                             QStringLiteral("n"), QStringLiteral("1320")};
    QCommandLineOption power{QStringLiteral("power"),
                             QStringLiteral("Combat power in the built-in reply (default 98765432)."),
                             QStringLiteral("n"), QStringLiteral("98765432")};
    QCommandLineOption minimum{QStringLiteral("minimum"),
                               QStringLiteral("Minimum Force in the built-in reply (default 1200)."),
                               QStringLiteral("n"), QStringLiteral("1200")};
    QCommandLineOption ttl{QStringLiteral("ttl"), QStringLiteral("Send this text as \"X-Maple-TTL\"."),
                           QStringLiteral("text")};
    QCommandLineOption status{QStringLiteral("status"), QStringLiteral("Status of the canned reply (default 200)."),
                              QStringLiteral("code"), QStringLiteral("200")};
    QCommandLineOption delay{QStringLiteral("delay"), QStringLiteral("Wait this many milliseconds before each answer."),
                             QStringLiteral("ms"), QStringLiteral("0")};
    QCommandLineOption fail{QStringLiteral("fail-every"), QStringLiteral("Answer every n-th request with status 500."),
                            QStringLiteral("n"), QStringLiteral("0")};
    QCommandLineOption max{QStringLiteral("max-requests"),
                           QStringLiteral("Exit after answering this many requests (0: never)."), QStringLiteral("n"),
                           QStringLiteral("0")};
    QCommandLineOption quiet{QStringLiteral("quiet"), QStringLiteral("Print nothing per request.")};

    QList<QCommandLineOption> all() const
    {
        return {port, reply, job, level, force, power, minimum, ttl, status, delay, fail, max, quiet};
    }
};

// The options as parsed; nothing (after a line on standard error) when a number is out of
// its range or the reply file cannot be read.
std::optional<Options> readOptions(const QCommandLineParser &parser, const CommandLine &line, QTextStream &err)
{
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    constexpr qint64 highest = std::numeric_limits<qint64>::max();
    bool valid = true;
    const auto need = [&](const QCommandLineOption &option, qint64 low, qint64 high) -> qint64 {
        const QString text = parser.value(option);
        const std::optional<qint64> value = valid ? number(text, low, high) : std::optional<qint64>(0);
        if (!value) {
            err << "maple-standin-service: --" << option.names().first() << " expects a number from " << low << " to "
                << high << ", not \"" << text << "\"\n";
            valid = false;
        }
        return value.value_or(0);
    };
    Options options;
    options.port = quint16(need(line.port, 0, 65535));
    options.level = need(line.level, lowest, highest);
    options.force = need(line.force, lowest, highest);
    options.power = need(line.power, lowest, highest);
    options.minimum = need(line.minimum, lowest, highest);
    options.status = int(need(line.status, 100, 999));
    options.delayMs = int(need(line.delay, 0, 3600 * 1000));
    options.failEvery = need(line.fail, 0, highest);
    options.maxRequests = need(line.max, 0, highest);
    if (!valid)
        return std::nullopt;
    options.job = parser.value(line.job);
    options.quiet = parser.isSet(line.quiet);
    if (parser.isSet(line.ttl))
        options.ttl = parser.value(line.ttl).toUtf8();
    if (parser.isSet(line.reply)) {
        QFile file(parser.value(line.reply));
        if (!file.open(QIODevice::ReadOnly)) {
            err << "maple-standin-service: cannot read " << file.fileName() << ": " << file.errorString() << '\n';
            return std::nullopt;
        }
        options.replyFile = file.readAll();
    }
    return options;
}

// The answer to the `answered`-th request.
standin::Script answer(const Options &options, qint64 answered, const standin::Received &request)
{
    if (request.target != "/v1/hunt")
        return standin::Script::withStatus(404, "not found\n");
    if (request.method != "POST") {
        standin::Script script = standin::Script::withStatus(405, "use POST\n");
        script.headers.push_back({"Allow", "POST"});
        return script;
    }
    if (options.failEvery > 0 && answered % options.failEvery == 0)
        return standin::Script::withStatus(500, "scripted failure\n");
    QByteArray body;
    if (options.replyFile) {
        body = *options.replyFile;
    } else {
        const QJsonDocument document = QJsonDocument::fromJson(request.body);
        const QJsonValue name = document.object().value(QStringLiteral("name"));
        if (!document.isObject() || !name.isString())
            return standin::Script::withStatus(400, "expected {\"name\": text, \"refresh\": bool}\n");
        body = builtInReply(options, name.toString());
    }
    standin::HeaderList headers;
    if (options.ttl)
        headers.push_back({"X-Maple-TTL", *options.ttl});
    standin::Script script = standin::Script::json(body, headers);
    script.status = options.status;
    script.delayMs = options.delayMs;
    return script;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("maple-standin-service"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A loopback stand-in for the recommendation service."));
    parser.addHelpOption();
    const CommandLine line;
    parser.addOptions(line.all());
    parser.process(app);

    QTextStream err(stderr);
    const std::optional<Options> read = readOptions(parser, line, err);
    if (!read)
        return 2;
    const Options options = *read;

    standin::Server server;
    qint64 answered = 0;
    server.setResponder(
        [&options, &answered](const standin::Received &request) { return answer(options, ++answered, request); });

    QTextStream out(stdout);
    QObject::connect(&server, &standin::Server::requestReceived, &app, [&](const standin::Received &request) {
        if (!options.quiet) {
            out << request.method << ' ' << request.target << ' ' << QString::fromUtf8(request.body) << '\n';
            out.flush();
        }
        if (options.maxRequests > 0 && answered >= options.maxRequests) {
            // Let the answer (and any delay) go out before leaving.
            QTimer::singleShot(options.delayMs + 200, &app, &QCoreApplication::quit);
        }
    });

    if (!server.listen(options.port)) {
        err << "maple-standin-service: cannot listen on 127.0.0.1:" << options.port << ": " << server.errorString()
            << '\n';
        return 1;
    }
    out << "listening " << server.url().toString() << '\n';
    out.flush();
    return app.exec();
}
