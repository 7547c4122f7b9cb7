#include "app_settings.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

QSettings &AppSettings::store()
{
    // One store for the process, like the platform's standard defaults; QStandardPaths
    // follows XDG_CONFIG_HOME and falls back to ~/.config.
    static QSettings settings(
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
            .filePath(QStringLiteral("maple-hunt/maple-hunt.conf")),
        QSettings::IniFormat);
    return settings;
}

QString AppSettings::fileName()
{
    return store().fileName();
}

bool AppSettings::contains(const QString &key)
{
    return store().contains(key);
}

std::optional<QString> AppSettings::string(const QString &key)
{
    const QVariant value = store().value(key);
    if (!value.isValid())
        return std::nullopt;
    // A hand-edited INI value with unquoted commas comes back as a list of its pieces.
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QStringLiteral(", "));
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

bool AppSettings::boolean(const QString &key)
{
    const QVariant value = store().value(key);
    if (!value.isValid())
        return false;
    // INI files keep every value as text; accept what a person would write by hand.
    const QString text = value.toString().trimmed().toLower();
    return text == QLatin1String("true") || text == QLatin1String("1") || text == QLatin1String("yes");
}

void AppSettings::setString(const QString &key, const QString &value)
{
    store().setValue(key, value);
}

void AppSettings::setBoolean(const QString &key, bool value)
{
    store().setValue(key, value);
}

void AppSettings::sync()
{
    store().sync();
}
