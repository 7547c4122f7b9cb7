#include "app/hotkey_setting.h"

#include "platform/app_settings.h"

#include <QKeySequence>
#include <QStringList>

using platform::AppSettings;

HotkeySetting HotkeySetting::from(const std::optional<QString> &stored)
{
    HotkeySetting setting;
    if (!stored) {
        setting.key = defaultKey();
        return setting;
    }
    const QString text = stored->trimmed();
    if (text.isEmpty())
        return setting;
    // No key combination is longer than this; a longer text is not parsed at all.
    constexpr qsizetype longestCombination = 64;
    const QKeySequence sequence = text.size() <= longestCombination
        ? QKeySequence::fromString(text, QKeySequence::PortableText)
        : QKeySequence();
    // One combination with a real key: "Ctrl+" or "Ctrl+F8, F9" is not one.
    const bool single = sequence.count() == 1 && sequence[0].key() != Qt::Key_unknown && sequence[0].key() != 0
        && !(sequence[0].key() >= Qt::Key_Shift && sequence[0].key() <= Qt::Key_Alt);
    if (!single) {
        setting.problem = QStringLiteral("the hotkey setting %1 is not one key combination (like Ctrl+F8); using %2")
                              .arg(AppSettings::quoted(text), portableKey(defaultKey()));
        setting.key = defaultKey();
        return setting;
    }
    // A key without Ctrl, Alt or Super would be taken from every program, the game
    // included (Space jumps there); a function key alone is left to nothing else.
    const QKeyCombination key = sequence[0];
    const bool guarded = key.keyboardModifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const bool functionKey = key.key() >= Qt::Key_F1 && key.key() <= Qt::Key_F35;
    if (!guarded && !functionKey) {
        setting.problem = QStringLiteral("the hotkey setting \"%1\" has no Ctrl, Alt or Super and would be taken "
                                         "from every program, the game too; using %2")
                              .arg(text, portableKey(defaultKey()));
        setting.key = defaultKey();
        return setting;
    }
    setting.key = key;
    return setting;
}

QString portableKey(QKeyCombination key)
{
    return QKeySequence(key).toString(QKeySequence::PortableText);
}

QString displayedKey(QKeyCombination key)
{
    QStringList parts;
    const Qt::KeyboardModifiers modifiers = key.keyboardModifiers();
    if (modifiers & Qt::ControlModifier)
        parts << QStringLiteral("Ctrl");
    if (modifiers & Qt::AltModifier)
        parts << QStringLiteral("Alt");
    if (modifiers & Qt::ShiftModifier)
        parts << QStringLiteral("Shift");
    if (modifiers & Qt::MetaModifier)
        parts << QStringLiteral("Meta");
    parts << QKeySequence(key.key()).toString(QKeySequence::PortableText);
    return parts.join(QStringLiteral(" + "));
}
