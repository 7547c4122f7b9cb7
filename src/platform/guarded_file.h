#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// A file of the program's own data (a character's levelling record) that anything running
// as the player may have replaced. Only a regular file of at most `largest` bytes is read,
// and nothing is opened that could block (a FIFO, a device) or be reached through a
// symbolic link: what is opened is checked again on its descriptor. A write goes to a new
// file beside it, complete on disk, renamed over the path (rename replaces a link itself
// and writes into nothing else). What must not be read is set aside by renaming it,
// which opens nothing, so that a fresh file can take its place.
class GuardedFile {
public:
    struct Read {
        enum class Kind {
            Absent,
            Regular, // `bytes` holds the file
            Unusable, // something else stands there: a link, a FIFO, a directory, a file too large
        } kind
            = Kind::Absent;
        QByteArray bytes;
        QString problem; // for Unusable, as a phrase ("a symbolic link", "over 1024 KiB")
    };

    GuardedFile(QString path, qint64 largest);

    QString path() const { return path_; }
    // The name what is set aside goes to: the path with ".set-aside" after it (an earlier
    // one there is replaced, so that no more than one is ever kept).
    QString setAsidePath() const { return path_ + QStringLiteral(".set-aside"); }

    Read read() const;
    // Puts `bytes` in place of whatever stands at the path, through a new file made in the
    // path's directory (made, private to the user, when missing); false with `problem`
    // set when that cannot be done.
    bool replace(const QByteArray &bytes, QString *problem = nullptr) const;
    // Renames what stands at the path to setAsidePath(); false when nothing could be moved.
    bool setAside(QString *problem = nullptr) const;

private:
    QString path_;
    qint64 largest_;
};

} // namespace platform
