#pragma once

// The card as the program draws it, rendered by the test process with the program's own
// view and fonts, and a measure of how far a screen grab of the card is from a render.

#include "data/ground_table.h"
#include "data/reply.h"
#include "platform/app_settings.h"
#include "rules/rules.h"
#include "ui/card_view.h"
#include "ui/state_model.h"

#include <QDir>
#include <QFontDatabase>
#include <QImage>
#include <QString>

#include <cmath>
#include <map>
#include <optional>

namespace cardrenders {

inline QString resource(const char *name)
{
    return QDir(QStringLiteral(MAPLE_HUNT_SOURCE_DIR "/resources")).filePath(QString::fromLatin1(name));
}

// Renders of the card, drawn by this process with the program's own view and fonts.
class Renders {
public:
    Renders()
    {
        QFontDatabase::addApplicationFont(resource("regular.ttf"));
        QFontDatabase::addApplicationFont(resource("semibold.ttf"));
        table_ = GroundTable::load(resource("Offline.tsv"));
    }
    bool ok() const { return table_.has_value() && rules().has_value(); }

    QImage card(qint64 level, std::optional<Reply> personal = std::nullopt, const FetchNote &note = FetchNote{},
                ScanReason stale = ScanReason::None)
    {
        StateModel model(*table_, rules());
        model.setLevel(level);
        model.setStale(stale);
        model.setPersonal(std::move(personal));
        model.setNote(note);
        CardView view(model);
        return view.snapshot().convertToFormat(QImage::Format_ARGB32);
    }

    // The card with the character as the NEXON Open API describes it: the ground its Force
    // picks by the rules, as the program picks it.
    QImage profileCard(qint64 level, std::optional<CharacterProfile> profile, const FetchNote &note = FetchNote{})
    {
        StateModel model(*table_, rules());
        model.setLevel(level);
        model.setProfile(std::move(profile));
        model.setNote(note);
        CardView view(model);
        return view.snapshot().convertToFormat(QImage::Format_ARGB32);
    }

    // The cards the program can show at `level` for the character the API describes as
    // `profile`: "api" with its data; without it "table" (the table's ground), "asking"
    // and "failed".
    std::map<QString, QImage> profileCards(qint64 level, const CharacterProfile &profile)
    {
        return {
            {QStringLiteral("api"), profileCard(level, profile)},
            {QStringLiteral("table"), profileCard(level, std::nullopt)},
            {QStringLiteral("asking"), profileCard(level, std::nullopt, FetchNote{FetchNote::Kind::Fetching})},
            {QStringLiteral("failed"), profileCard(level, std::nullopt, FetchNote{FetchNote::Kind::Failed})},
        };
    }

    // The card without a level: a status line and, under it, the hotkey (or, when it is
    // empty, the command a desktop shortcut can run).
    QImage status(ScanReason reason, const QString &hotkey)
    {
        StateModel model(*table_, rules());
        model.setReason(reason);
        model.setHotkey(hotkey);
        CardView view(model);
        return view.snapshot().convertToFormat(QImage::Format_ARGB32);
    }

private:
    // The rules over the shipped data, each model its own (they are not copied).
    static std::optional<rules::Rules> rules() { return rules::Rules::load(resource("").toStdString()); }

    std::optional<GroundTable> table_;
};

// Mean difference per colour channel between a screen grab of the card and a render,
// over the render's opaque pixels away from the rounded edge.
inline double difference(const QImage &screen, const QImage &render)
{
    double sum = 0;
    qint64 count = 0;
    for (int y = 4; y < render.height() - 4; ++y) {
        for (int x = 4; x < render.width() - 4; ++x) {
            const QRgb r = render.pixel(x, y);
            if (qAlpha(r) < 255)
                continue;
            const QRgb s = screen.pixel(x, y);
            sum += std::abs(qRed(r) - qRed(s)) + std::abs(qGreen(r) - qGreen(s)) + std::abs(qBlue(r) - qBlue(s));
            count += 3;
        }
    }
    return count ? sum / double(count) : 1e9;
}

// Of the renders in `candidates`, the one nearest a screen grab of the card, with its
// difference (see difference()).
struct Nearest {
    QString name;
    double meanDifference = 1e9;
};
inline Nearest nearest(const QImage &screen, const std::map<QString, QImage> &candidates)
{
    Nearest found;
    for (const auto &[name, card] : candidates) {
        if (const double d = difference(screen, card); d < found.meanDifference)
            found = {name, d};
    }
    return found;
}

} // namespace cardrenders
