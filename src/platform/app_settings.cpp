#include "platform/app_settings.h"

#include "platform/system_log.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QVariantMap>

#include <algorithm>

namespace platform {

namespace {

// The largest settings file that is read: the program's own settings take a few hundred
// bytes, and QSettings reads a file whole.
constexpr qint64 largestFile = 64 * 1024;

} // namespace

// When something other than a regular file stands at the path (a FIFO would block the
// first read, a directory cannot hold settings), or a file too large to be the program's
// settings, values are kept for this run only, so that nothing is written over it. The
// log says so once.
AppSettings::AppSettings(const QString &path)
    : path_(path)
{
    const QFileInfo info(path);
    if (!info.exists() || (info.isFile() && info.size() <= largestFile)) {
        settings_ = std::make_unique<QSettings>(path, QSettings::IniFormat);
        return;
    }
    systemLog(QStringLiteral("%1 is %2; settings are kept for this run only and not written there")
                  .arg(path,
                       info.isFile() ? QStringLiteral("over %1 KiB").arg(largestFile / 1024)
                                     : QStringLiteral("not a regular file")));
}

AppSettings::~AppSettings() = default;

QString AppSettings::standardPath()
{
    // QStandardPaths follows XDG_CONFIG_HOME and falls back to ~/.config.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("maple-hunt/maple-hunt.conf"));
}

QVariant AppSettings::value(const QString &key) const
{
    return settings_ ? settings_->value(key) : memory_.value(key);
}

void AppSettings::setValue(const QString &key, const QVariant &value)
{
    if (settings_)
        settings_->setValue(key, value);
    else
        memory_.insert(key, value);
}

bool AppSettings::contains(const QString &key) const
{
    return settings_ ? settings_->contains(key) : memory_.contains(key);
}

std::optional<QString> AppSettings::string(const QString &key) const
{
    const QVariant value = this->value(key);
    if (!value.isValid())
        return std::nullopt;
    // A hand-edited INI value with unquoted commas comes back as a list of its pieces.
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QStringLiteral(", "));
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

bool AppSettings::boolean(const QString &key) const
{
    const QVariant value = this->value(key);
    if (!value.isValid())
        return false;
    // INI files keep every value as text; accept what a person would write by hand.
    const QString text = value.toString().trimmed().toLower();
    return text == QLatin1String("true") || text == QLatin1String("1") || text == QLatin1String("yes");
}

std::optional<qint64> AppSettings::count(const QString &key) const
{
    const QVariant value = this->value(key);
    if (!value.isValid()
        || (value.typeId() != QMetaType::QString && value.typeId() != QMetaType::LongLong
            && value.typeId() != QMetaType::Int))
        return std::nullopt;
    const QString text = value.toString().trimmed();
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    return text.toLongLong();
}

void AppSettings::setCount(const QString &key, qint64 value)
{
    // As text, so the file reads "arcaneForce=1320" whatever the value's type.
    setValue(key, QString::number(value));
}

void AppSettings::remove(const QString &key)
{
    if (settings_)
        settings_->remove(key);
    else
        memory_.remove(key);
}

void AppSettings::setString(const QString &key, const QString &value)
{
    setValue(key, value);
}

void AppSettings::setBoolean(const QString &key, bool value)
{
    setValue(key, value);
}

void AppSettings::sync()
{
    if (settings_)
        settings_->sync();
}

QString AppSettings::quoted(const QString &text, qsizetype longest)
{
    qsizetype shown = std::min(text.size(), longest);
    // A character outside the basic plane is not cut in half.
    if (shown < text.size() && shown > 0 && text.at(shown - 1).isHighSurrogate())
        --shown;
    QString out = QStringLiteral("\"");
    for (qsizetype i = 0; i < shown; ++i) {
        const QChar c = text.at(i);
        switch (c.unicode()) {
        case u'\n':
            out += QStringLiteral("\\n");
            break;
        case u'\r':
            out += QStringLiteral("\\r");
            break;
        case u'\t':
            out += QStringLiteral("\\t");
            break;
        case u'"':
        case u'\\':
            out += u'\\';
            out += c;
            break;
        default:
            if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line
                || c.category() == QChar::Separator_Paragraph)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += u'"';
    if (shown < text.size())
        out += QStringLiteral("... (%1 characters)").arg(text.size());
    return out;
}

} // namespace platform
