#pragma once

#include "platform/guarded_file.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace platform {

// The settings file on disk, which the player (or anything running as the player) may
// replace while the program runs, guarded as GuardedFile guards a file: nothing but a
// regular file of at most `largest` bytes is read, nothing that could block is opened, a
// write is a new file renamed over the path. One thing more: what the path held when the
// store started, a symbolic link among them (a dotfiles repository), is read and written
// through, and only while it still points where it pointed then.
class SettingsFile {
public:
    using Identity = GuardedFile::Identity;
    using Look = GuardedFile::Look;
    using Read = GuardedFile::Read;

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
    // The file a look or a write goes to: the path itself, or the target of the link
    // that stood there at the start; nothing when the path is a link of another kind.
    std::optional<GuardedFile> target(QString *problem) const;

    QString path_;
    qint64 largest_;
    // The symbolic link found at the path at the start: its text and the file it names.
    QByteArray linkText_;
    QString linkTarget_;
};

} // namespace platform
