#pragma once

#include <QString>

#include <optional>

class QSettings;

// The program's settings store: text and boolean values by key, kept across launches
// in $XDG_CONFIG_HOME/maple-hunt/maple-hunt.conf (INI), where a player can read and edit them.
// Used on the main thread only.
namespace UserDefaults {

// The settings file in use (resolved from XDG_CONFIG_HOME on first use).
QString location();

bool contains(const QString &key);
// The text stored under key, or nothing when the key holds no text.
std::optional<QString> string(const QString &key);
// The boolean stored under key; false when absent or not a boolean.
bool boolean(const QString &key);

void setString(const QString &key, const QString &value);
void setBoolean(const QString &key, bool value);

// Writes pending changes to disk now (also done by the store on its own).
void sync();

} // namespace UserDefaults
