#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

#include <sys/types.h>

namespace platform {

// A file of the program's own (the settings, a character's levelling record) that anything
// running as the player may replace while the program runs: the one place that looks at
// such a path. Only a regular file of at most `largest` bytes is read, nothing is opened
// that could block (a FIFO, a device) or be reached through a symbolic link, and what is
// opened is checked again on its descriptor. A write goes to a new file beside it, complete
// on disk, renamed over the path (rename replaces a name and writes into nothing else),
// and only when nothing but a usable regular file stands there. What must not be read can
// be set aside by renaming it, which opens nothing, so that a fresh file can take its place.
class GuardedFile {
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
    // A new file beside the path, complete on disk, not yet in its place.
    struct Written {
        QByteArray name;
        Identity identity;
    };

    GuardedFile(QString path, qint64 largest);

    QString path() const { return path_; }
    qint64 largest() const { return largest_; }
    // The name what is set aside goes to: the path with ".set-aside" after it (an earlier
    // one there is replaced, so that no more than one is ever kept).
    QString setAsidePath() const { return path_ + QStringLiteral(".set-aside"); }

    // What stands at the path now (a link is Unusable, never followed).
    Look look() const;
    // The file's contents when a usable regular file stands there; its look otherwise.
    Read read() const;
    // Puts `bytes` in place of the file when nothing or a usable regular file stands
    // there: the Regular look of the file written, else the Unusable one with the reason.
    Look replace(const QByteArray &bytes) const;
    // The two halves of replace, for a caller that looks at more between them: the new
    // file beside the path (keeping the mode of the file it is to replace, else private to
    // the player; the directory made, private, when missing) or nothing with `problem` set;
    // then the look just before it is renamed into place, the rename, and the new file
    // removed whenever it does not take the path.
    std::optional<Written> writeBeside(const QByteArray &bytes, QString *problem) const;
    Look commit(const Written &written) const;
    // Removes a new file that is not to take the path.
    static void discard(const Written &written);
    // Renames what stands at the path to setAsidePath(); false when nothing could be moved.
    bool setAside(QString *problem = nullptr) const;

private:
    Look tooLarge() const;

    QString path_;
    qint64 largest_;
};

} // namespace platform
