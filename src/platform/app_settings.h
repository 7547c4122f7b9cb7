#pragma once

#include "platform/settings.h"
#include "platform/settings_file.h"

#include <QMap>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <optional>

class QFileSystemWatcher;
class QTemporaryDir;
class QTimer;

namespace platform {

// The program's settings (the ones settings.h names), kept across launches in an INI file
// ($XDG_CONFIG_HOME/maple-hunt/maple-hunt.conf for the program, see standardPath()), where
// a player can read and edit them; what QSettings writes and reads, with what a person
// writes there by hand and everything else the file holds kept as it is.
//
// The values live in memory; changes reach the file on the next turn of the event loop
// (or at sync(), or when the store goes), merged with what was edited there meanwhile.
// Every read and write of the file looks at what stands at its path first (see
// SettingsFile): while that is anything but a regular file of at most 64 KiB, or nothing,
// the values are kept in memory only, standard error says so once, and they are written
// as soon as a regular file (or nothing) stands there again. The application owns one and
// hands it to the parts that read or write settings. Main thread only.
class AppSettings {
public:
    // The settings kept in the file at `path` (created on the first write).
    explicit AppSettings(const QString &path);
    ~AppSettings();
    AppSettings(const AppSettings &) = delete;
    AppSettings &operator=(const AppSettings &) = delete;

    // Where the program keeps its settings: under XDG_CONFIG_HOME, else ~/.config.
    static QString standardPath();
    // The largest settings file read or written: the program's own settings take a few
    // hundred bytes, and QSettings reads a file whole.
    static constexpr qint64 largestFile = 64 * 1024;

    // The settings file in use.
    QString fileName() const;

    // The stored value, or the setting's fallback when nothing readable is stored.
    template <SettingWithFallback S> typename S::Value get() const { return stored<S>().value_or(S::fallback()); }
    // The stored value; nothing when nothing (or a blank text) is stored, or a text the
    // setting's rule does not read (named once on standard error).
    template <SettingType S> std::optional<typename S::Value> stored() const
    {
        const std::optional<QString> text = this->text(S::key);
        if (!text)
            return std::nullopt;
        std::optional<typename S::Value> value = S::read(*text);
        if (!value && !text->trimmed().isEmpty())
            noteUnreadable(S::key, *text, S::expects);
        return value;
    }
    // Whether the file holds anything under the setting's key, readable or not.
    template <SettingType S> bool has() const { return values_.contains(QString(S::key)); }
    template <SettingType S> void set(const typename S::Value &value) { setValue(S::key, S::write(value)); }
    // Stores `text` as it stands, for the setting's rule to read: what a person writes by
    // hand, or a value already in the setting's written form.
    template <SettingType S> void setText(const QString &text) { setValue(S::key, text); }
    template <SettingType S> void remove() { setValue(S::key, std::nullopt); }

    // Writes pending changes to the file now, where it can.
    void sync();
    // Whether the values are kept in memory only now, the file being unusable.
    bool inMemoryOnly() const { return unusable_; }

    // A stored text as a message quotes it: in double quotes, control characters, quotes
    // and backslashes escaped, and cut after `longest` characters with its length named,
    // so that no setting floods the log or drives the terminal.
    static QString quoted(const QString &text, qsizetype longest = 64);

private:
    // The stored text under `key`: a hand-edited value with unquoted commas, which
    // QSettings hands back as a list, is read as the text it was; nothing when absent or
    // not text.
    std::optional<QString> text(QLatin1StringView key) const;
    void noteUnreadable(QLatin1StringView key, const QString &text, const char *expects) const;
    // Sets (or, for nothing, removes) a value and has it written soon.
    void setValue(QLatin1StringView key, const std::optional<QString> &value);
    // Takes in what the file holds when it changed since it was last read or written;
    // false while it cannot be used.
    bool takeFile();
    void noteUnusable(const QString &problem);
    void noteUsable();
    void waitForUsableFile();
    std::optional<QString> scratchFile();
    std::optional<QVariantMap> decode(const QByteArray &bytes);
    std::optional<QByteArray> encode(const QVariantMap &values);

    std::unique_ptr<SettingsFile> file_;
    // Everything the file holds, as QSettings reads it, with this run's changes.
    QVariantMap values_;
    // This run's changes not yet in the file; nothing for a removal.
    QMap<QString, std::optional<QString>> unsaved_;
    // The file as last read or written, to tell whether it changed since.
    std::optional<SettingsFile::Identity> seen_;
    bool unusable_ = false;
    std::unique_ptr<QTimer> writeSoon_;
    std::unique_ptr<QFileSystemWatcher> fileWatch_;
    // Where QSettings reads and writes the INI text, out of anybody else's reach.
    std::unique_ptr<QTemporaryDir> scratch_;
    int scratchFiles_ = 0;
    mutable QSet<QString> noted_;
};

} // namespace platform
