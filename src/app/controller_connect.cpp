// Connecting, changing and disconnecting the character nickname.

#include "controller.h"

#include "app_settings.h"
#include "settings_keys.h"

#include <QRegularExpression>

namespace {

constexpr int connectCode = 1000;
constexpr int disconnectCode = 1002;

// 2 to 12 precomposed Hangul syllables, ASCII letters or digits, and nothing else.
bool validNickname(const QString &entry)
{
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[가-힣A-Za-z0-9]{2,12}")));
    return pattern.match(entry).hasMatch();
}

} // namespace

void Controller::connect()
{
    if (!services.askNickname)
        return;
    const auto [code, text] = services.askNickname(nickname);

    // White space and line breaks (any Unicode kind, U+3000 included) go at both ends;
    // decomposed jamo and combining sequences become precomposed characters.
    const QString entry = text.trimmed().normalized(QString::NormalizationForm_C);

    QString chosen;
    if (code == connectCode) {
        if (!validNickname(entry))
            return;
        chosen = entry;
    } else if (code != disconnectCode) {
        return;
    }

    nickname = chosen;
    AppSettings::setString(SettingsKeys::nickname, nickname);
    invalidateProfile();
    refresh(false);
}
