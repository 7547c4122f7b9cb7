// maple-cardshot FILE.png LEVEL [options]: renders the card as the program would show it
// for a character, without the game or a display (Qt's offscreen platform), from the
// resources of the build or MAPLE_HUNT_RESOURCES. For looking at the card's states.
//
//   --arcane N, --authentic N   the Forces typed in (with --api: what the API read)
//   --api                       the Forces came from the NEXON Open API (class, power shown)
//   --failed CAUSE              the last look-up failed: key, maintenance, preparing, quota,
//                               nickname, connection
//   --terrain                   편한 지형
//   --scale N                   device pixels a point (1 or 2)
#include "data/ground_table.h"
#include "platform/resources.h"
#include "rules/rules.h"
#include "ui/card.h"
#include "ui/drawn.h"
#include "ui/state_model.h"

#include <QApplication>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <map>

namespace {

int usage()
{
    std::fprintf(stderr,
                 "usage: maple-cardshot FILE.png LEVEL [--arcane N] [--authentic N] [--api] "
                 "[--failed CAUSE] [--terrain] [--scale 1|2]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return usage();
    bool ok = false;
    const qint64 level = args[2].toLongLong(&ok);
    if (!ok)
        return usage();
    TypedForce forces;
    bool api = false;
    bool terrain = false;
    qreal scale = 1;
    std::optional<FetchNote::Cause> failed;
    const std::map<QString, FetchNote::Cause> causes{{QStringLiteral("key"), FetchNote::Cause::BadKey},
                                                     {QStringLiteral("maintenance"), FetchNote::Cause::GameMaintenance},
                                                     {QStringLiteral("preparing"), FetchNote::Cause::Preparing},
                                                     {QStringLiteral("quota"), FetchNote::Cause::Quota},
                                                     {QStringLiteral("nickname"), FetchNote::Cause::NoCharacter},
                                                     {QStringLiteral("connection"), FetchNote::Cause::Connection}};
    for (int i = 3; i < args.size(); ++i) {
        const QString &a = args[i];
        if ((a == QLatin1String("--arcane") || a == QLatin1String("--authentic")) && i + 1 < args.size()) {
            const qint64 value = args[++i].toLongLong(&ok);
            if (!ok)
                return usage();
            (a == QLatin1String("--arcane") ? forces.arcane : forces.authentic) = value;
        } else if (a == QLatin1String("--api")) {
            api = true;
        } else if (a == QLatin1String("--terrain")) {
            terrain = true;
        } else if (a == QLatin1String("--failed") && i + 1 < args.size() && causes.count(args[i + 1])) {
            failed = causes.at(args[++i]);
        } else if (a == QLatin1String("--scale") && i + 1 < args.size()) {
            scale = args[++i].toDouble(&ok);
            if (!ok || scale < 1 || scale > 4)
                return usage();
        } else {
            return usage();
        }
    }
    for (const QString &face : {QStringLiteral("regular"), QStringLiteral("semibold")}) {
        if (const std::optional<QString> font = platform::Resources::locate(face, QStringLiteral("ttf")))
            QFontDatabase::addApplicationFont(*font);
    }
    const std::optional<QString> tableFile
        = platform::Resources::locate(QStringLiteral("Offline"), QStringLiteral("tsv"));
    const std::optional<QString> groundsFile
        = platform::Resources::locate(QStringLiteral("Grounds"), QStringLiteral("tsv"));
    std::optional<GroundTable> table = tableFile ? GroundTable::load(*tableFile) : std::nullopt;
    std::string error;
    std::optional<rules::Rules> rules
        = groundsFile ? rules::Rules::loadBeside(groundsFile->toStdString(), &error) : std::nullopt;
    if (!table || !rules) {
        std::fprintf(stderr, "maple-cardshot: cannot read the resources %s\n", error.c_str());
        return 1;
    }
    StateModel model(std::move(*table), std::move(rules));
    model.setKind(terrain ? rules::Kind::Terrain : rules::Kind::Efficiency);
    model.setLevel(level);
    if (api) {
        CharacterProfile profile;
        profile.name = QStringLiteral("단풍사냥꾼");
        profile.job = QStringLiteral("아크메이지(썬,콜)");
        profile.level = level;
        profile.power = 123'456'789;
        profile.arcane = forces.arcane.value_or(0);
        profile.authentic = forces.authentic.value_or(0);
        model.setProfile(profile);
    } else {
        model.setTypedForce(forces);
    }
    if (failed)
        model.setNote(FetchNote{FetchNote::Kind::Failed, 0, *failed});
    // On a dark ground like the game's, so that the transparent corners show as such;
    // painted at `scale` device pixels a point, as on a high-density screen.
    QImage out(QSize(qRound(Card::width * scale), qRound(Card::height * scale)), QImage::Format_ARGB32);
    out.setDevicePixelRatio(scale);
    out.fill(QColor(40, 44, 52));
    QPainter painter(&out);
    paintItems(painter, Card(model).body());
    painter.end();
    if (!out.save(args[1], "PNG")) {
        std::fprintf(stderr, "maple-cardshot: cannot write %s\n", qPrintable(args[1]));
        return 1;
    }
    return 0;
}
