#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

#include <sys/types.h>

namespace platform {

// The settings file on disk, which the player (or anything running as the player) may
// replace while the program runs. Every read and every write looks at what stands at the
// path first, and again on the descriptor it opened: nothing but a regular file of at
// most `largest` bytes is read, and nothing that could block is opened (a FIFO, a device).
// A write goes to a new file beside it, renamed over the path (rename never follows a
// link, so nothing else is written through); only what the path held when the store
// started, a symbolic link among them (a dotfiles repository), is written through, and
// only while it still points where it pointed then.
class SettingsFile {
public:
    // Which file it is: equal identities are the same contents, as far as the file
    // system tells.
    struct Identity {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        long long modifiedNs = 0;
        friend bool operator==(const Identity &, const Identity &) = default;
    };
    // What a look at the path found.
    struct Look {
        enum class Kind { Absent, Regular, Unusable } kind = Kind::Absent;
        Identity identity; // of a regular file
        QString problem; // why it cannot be used, as a phrase ("a FIFO", "over 64 KiB")
    };
    struct Read {
        Look look;
        QByteArray bytes; // the whole file, when look is Regular
    };

    SettingsFile(QString path, qint64 largest);

    QString path() const { return path_; }
    // What stands at the path now.
    Look look() const;
    // The file's contents when a usable regular file stands there; its look otherwise.
    Read read() const;
    // Puts `bytes` in place of the file when nothing or a usable regular file stands
    // there: the Regular look of the file written, else the Unusable one with the reason.
    Look replace(const QByteArray &bytes) const;

private:
    // A new file beside the one it is to replace, complete on disk.
    struct Written {
        QByteArray name;
        Identity identity;
    };
    static std::optional<Written> writeBeside(const QString &file, const QByteArray &bytes, mode_t mode,
                                              QString *problem);
    // The file a look or a write goes to: the path itself, or the target of the link
    // that stood there at the start; nothing when the path is a link of another kind.
    std::optional<QString> target(QString *problem) const;

    QString path_;
    qint64 largest_;
    // The symbolic link found at the path at the start: its text and the file it names.
    QByteArray linkText_;
    QString linkTarget_;
};

} // namespace platform
