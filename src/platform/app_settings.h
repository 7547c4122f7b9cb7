#pragma once

#include <QString>

#include <optional>

// The program's settings: text and boolean values by key, kept across launches in
// $XDG_CONFIG_HOME/maple-hunt/maple-hunt.conf (INI), where a player can read and edit
// them. A thin reading of one process-wide QSettings with the program's own rules for
// hand-edited values; when something other than a regular file, or a file over 64 KiB,
// stands at that path, values are kept for the run only. Used on the main thread only.
class AppSettings {
public:
    AppSettings() = delete;

    // The settings file in use (resolved from XDG_CONFIG_HOME on first use).
    static QString fileName();

    static bool contains(const QString &key);
    // The text stored under key, or nothing when the key holds no text.
    static std::optional<QString> string(const QString &key);
    // The boolean stored under key; false when absent or not a boolean.
    static bool boolean(const QString &key);

    // A whole number of at least 0 stored under key: plain decimal digits (surrounding
    // spaces allowed) within 64 bits. Anything else, or nothing, is nothing.
    static std::optional<qint64> count(const QString &key);
    static void setCount(const QString &key, qint64 value);
    static void remove(const QString &key);

    static void setString(const QString &key, const QString &value);
    static void setBoolean(const QString &key, bool value);

    // Writes pending changes to disk now (also done by QSettings on its own).
    static void sync();

    // A stored text as a message quotes it: in double quotes, control characters, quotes
    // and backslashes escaped, and cut after `longest` characters with its length named,
    // so that no setting floods the log or drives the terminal.
    static QString quoted(const QString &text, qsizetype longest = 64);
};
