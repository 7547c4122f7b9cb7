#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// Starting the program with the desktop session, the XDG way: an entry
// maple-hunt.desktop in $XDG_CONFIG_HOME/autostart (~/.config/autostart), which every
// XDG desktop runs at login.
class Autostart {
public:
    Autostart() = delete;

    // The entry's name and comment in the player's language (Korean), written beside
    // the English ones that serve every other locale; empty ones are left out.
    struct Localized {
        QString name;
        QString comment;
    };

    // Where the entry lives.
    static QString path();
    // Whether the entry is there and not switched off (Hidden=true, or GNOME's
    // X-GNOME-Autostart-enabled=false).
    static bool enabled();
    // Writes the entry that starts `program` (an absolute path), or removes it.
    // Returns false, and the reason in `error` (one line), when the file could not be
    // changed; a path that is not startable() is refused and nothing is written.
    static bool setEnabled(bool on, const QString &program, QString *error = nullptr, const Localized &korean = {});

    // Whether an entry can start `program`: a path with a control character (a line feed
    // would put a line of its own into the entry) cannot be written into one.
    static bool startable(const QString &program);
    // The entry for `program`.
    static QByteArray entry(const QString &program, const Localized &korean = {});
    // `program` as one argument of an Exec line, quoted and escaped as desktop entries
    // want when it holds anything but plain path characters.
    static QString execArgument(const QString &program);
};

} // namespace platform
