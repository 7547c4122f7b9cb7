#pragma once

#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

class QSettings;

namespace platform {

// The program's settings: text and boolean values by key, kept across launches in an INI
// file ($XDG_CONFIG_HOME/maple-hunt/maple-hunt.conf for the program, see standardPath()),
// where a player can read and edit them. A thin reading of one QSettings with the
// program's own rules for hand-edited values; when something other than a regular file,
// or a file over 64 KiB, stands at that path, values are kept for the run only. The
// application owns one and hands it to the parts that read or write settings. Used on
// the main thread only.
class AppSettings {
public:
    // The settings kept in the file at `path` (created on the first write).
    explicit AppSettings(const QString &path);
    ~AppSettings();
    AppSettings(const AppSettings &) = delete;
    AppSettings &operator=(const AppSettings &) = delete;

    // Where the program keeps its settings: under XDG_CONFIG_HOME, else ~/.config.
    static QString standardPath();

    // The settings file in use.
    QString fileName() const { return path_; }

    bool contains(const QString &key) const;
    // The text stored under key, or nothing when the key holds no text.
    std::optional<QString> string(const QString &key) const;
    // The boolean stored under key; false when absent or not a boolean.
    bool boolean(const QString &key) const;

    // A whole number of at least 0 stored under key: plain decimal digits (surrounding
    // spaces allowed) within 64 bits. Anything else, or nothing, is nothing.
    std::optional<qint64> count(const QString &key) const;
    void setCount(const QString &key, qint64 value);
    void remove(const QString &key);

    void setString(const QString &key, const QString &value);
    void setBoolean(const QString &key, bool value);

    // Writes pending changes to disk now (also done by QSettings on its own).
    void sync();

    // A stored text as a message quotes it: in double quotes, control characters, quotes
    // and backslashes escaped, and cut after `longest` characters with its length named,
    // so that no setting floods the log or drives the terminal.
    static QString quoted(const QString &text, qsizetype longest = 64);

private:
    QVariant value(const QString &key) const;
    void setValue(const QString &key, const QVariant &value);

    QString path_;
    // The file, or nothing while values are kept for this run only (in memory_).
    std::unique_ptr<QSettings> settings_;
    QVariantMap memory_;
};

} // namespace platform
