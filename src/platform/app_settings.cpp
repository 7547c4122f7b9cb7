#include "platform/app_settings.h"

#include "platform/system_log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>

namespace platform {

AppSettings::AppSettings(const QString &path)
    : file_(std::make_unique<SettingsFile>(path, largestFile))
    , writeSoon_(std::make_unique<QTimer>())
{
    writeSoon_->setSingleShot(true);
    writeSoon_->setInterval(0);
    writeSoon_->callOnTimeout([this] { sync(); });
    takeFile();
}

AppSettings::~AppSettings()
{
    if (!unsaved_.isEmpty())
        sync();
}

QString AppSettings::standardPath()
{
    // QStandardPaths follows XDG_CONFIG_HOME and falls back to ~/.config.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("maple-hunt/maple-hunt.conf"));
}

QString AppSettings::fileName() const
{
    return file_->path();
}

std::optional<QString> AppSettings::text(QLatin1StringView key) const
{
    const QVariant value = values_.value(QString(key));
    if (!value.isValid())
        return std::nullopt;
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QStringLiteral(", "));
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

void AppSettings::noteUnreadable(QLatin1StringView key, const QString &text, const char *expects) const
{
    // Once for each text a setting holds: a player who mends it and slips again hears again.
    const QString note = key + u'\n' + text;
    if (noted_.contains(note))
        return;
    noted_.insert(note);
    systemLog(QStringLiteral("the setting %1 in %2 holds %3, which is not %4; it counts as not set")
                  .arg(key, fileName(), quoted(text), QLatin1StringView(expects)));
}

void AppSettings::setValue(QLatin1StringView key, const std::optional<QString> &value)
{
    const QString name(key);
    if (value)
        values_.insert(name, *value);
    else
        values_.remove(name);
    unsaved_.insert(name, value);
    // Many changes in one turn of the event loop (a drag) are one write.
    if (!writeSoon_->isActive())
        writeSoon_->start();
}

bool AppSettings::takeFile()
{
    const SettingsFile::Read read = file_->read();
    switch (read.look.kind) {
    case SettingsFile::Look::Kind::Unusable:
        noteUnusable(read.look.problem);
        return false;
    case SettingsFile::Look::Kind::Absent:
        // Removed, or never made: what is known stays, to be written with the next change.
        seen_.reset();
        noteUsable();
        return true;
    case SettingsFile::Look::Kind::Regular:
        break;
    }
    if (seen_ != read.look.identity) {
        // Edited since it was last read or written (by hand, or by an earlier run): what
        // it holds now, with this run's changes that are not in it yet.
        std::optional<QVariantMap> values = decode(read.bytes);
        if (!values) {
            noteUnusable(QStringLiteral("not to be read (no temporary directory for its INI text)"));
            return false;
        }
        values_ = std::move(*values);
        for (auto change = unsaved_.cbegin(); change != unsaved_.cend(); ++change) {
            if (change.value())
                values_.insert(change.key(), *change.value());
            else
                values_.remove(change.key());
        }
        seen_ = read.look.identity;
    }
    noteUsable();
    return true;
}

void AppSettings::sync()
{
    writeSoon_->stop();
    if (!takeFile() || unsaved_.isEmpty())
        return;
    const std::optional<QByteArray> bytes = encode(values_);
    if (!bytes) {
        noteUnusable(QStringLiteral("not to be written (no temporary directory for its INI text)"));
        return;
    }
    const SettingsFile::Look written = file_->replace(*bytes);
    if (written.kind != SettingsFile::Look::Kind::Regular) {
        noteUnusable(written.problem);
        return;
    }
    seen_ = written.identity;
    unsaved_.clear();
}

void AppSettings::noteUsable()
{
    fileWatch_.reset();
    if (!unusable_)
        return;
    unusable_ = false;
    systemLog(QStringLiteral("%1 can be used again; the settings are kept there").arg(fileName()));
}

void AppSettings::noteUnusable(const QString &problem)
{
    if (!unusable_) {
        unusable_ = true;
        systemLog(QStringLiteral("%1 is %2; settings are kept in memory and written there once a regular file of "
                                 "at most %3 KiB (or nothing) stands there")
                      .arg(fileName(), problem)
                      .arg(largestFile / 1024));
    }
    waitForUsableFile();
}

void AppSettings::waitForUsableFile()
{
    // Told when the directory changes: the thing in the way removed or replaced. Without
    // a directory to watch, the next change of a setting tries again.
    if (fileWatch_)
        return;
    QStringList directories{QFileInfo(fileName()).absolutePath()};
    const QFileInfo info(fileName());
    if (info.isSymLink())
        directories << QFileInfo(info.symLinkTarget()).absolutePath();
    directories.removeDuplicates();
    directories.removeIf([](const QString &directory) { return !QFileInfo(directory).isDir(); });
    if (directories.isEmpty())
        return;
    fileWatch_ = std::make_unique<QFileSystemWatcher>(directories);
    QObject::connect(fileWatch_.get(), &QFileSystemWatcher::directoryChanged, writeSoon_.get(), [this] {
        if (!writeSoon_->isActive())
            writeSoon_->start();
    });
}

// QSettings reads and writes the INI text, in a file of a directory of this store's own:
// each text gets a name never used before, since QSettings keeps what it read of a file
// by its name. The file goes once it has been read.
std::optional<QString> AppSettings::scratchFile()
{
    if (!scratch_)
        scratch_ = std::make_unique<QTemporaryDir>();
    if (!scratch_->isValid())
        return std::nullopt;
    return scratch_->filePath(QStringLiteral("%1.conf").arg(++scratchFiles_));
}

std::optional<QVariantMap> AppSettings::decode(const QByteArray &bytes)
{
    const std::optional<QString> name = scratchFile();
    if (!name)
        return std::nullopt;
    std::optional<QVariantMap> values;
    QFile file(*name);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush()) {
        file.close();
        const QSettings ini(*name, QSettings::IniFormat);
        values.emplace();
        for (const QString &key : ini.allKeys())
            values->insert(key, ini.value(key));
    }
    QFile::remove(*name);
    return values;
}

std::optional<QByteArray> AppSettings::encode(const QVariantMap &values)
{
    const std::optional<QString> name = scratchFile();
    if (!name)
        return std::nullopt;
    bool written = false;
    {
        QSettings ini(*name, QSettings::IniFormat);
        for (auto value = values.cbegin(); value != values.cend(); ++value)
            ini.setValue(value.key(), value.value());
        ini.sync();
        written = ini.status() == QSettings::NoError;
    }
    std::optional<QByteArray> bytes;
    QFile file(*name);
    if (written && file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    else if (written && values.isEmpty())
        bytes = QByteArray(); // QSettings writes no file for no values
    file.close();
    QFile::remove(*name);
    return bytes;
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
