/*
 * Reads and replaces one size-limited file at a fixed path, going through a symbolic link only if
 * it was there at construction and still has the same text. target() settles which file is meant,
 * and look() judges it without opening it. read() and replace() start from these two and check
 * again after their slower steps, since other programs may change the path meanwhile. Problems
 * come back as text in a Look, and a Regular result carries the file's identity.
 */
#include "platform/settings_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

QString kindOf(mode_t mode)
{
    switch (mode & S_IFMT) {
    case S_IFIFO:
        return QStringLiteral("a FIFO");
    case S_IFDIR:
        return QStringLiteral("a directory");
    case S_IFCHR:
        return QStringLiteral("a character device");
    case S_IFBLK:
        return QStringLiteral("a block device");
    case S_IFSOCK:
        return QStringLiteral("a socket");
    case S_IFLNK:
        return QStringLiteral("a symbolic link");
    default:
        break;
    }
    return QStringLiteral("not a regular file");
}

// Reads errno, so it must run before any other call that may change it, such as an unlink() that
// cleans up. Both arguments go in with one arg() call, so a percent sign in the first is not taken
// for a placeholder.
QString failure(const char *what)
{
    return QStringLiteral("%1 (%2)").arg(QLatin1StringView(what), QString::fromLocal8Bit(std::strerror(errno)));
}

// Device and inode change when another file is renamed into place, size and time when the same
// file is written to. The time is one number in nanoseconds: 2 s and 5 ns give 2,000,000,005.
SettingsFile::Identity identityOf(const struct stat &info)
{
    return {info.st_dev, info.st_ino, info.st_size,
            static_cast<long long>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

// The text of the symbolic link at `path`, or nothing when there is none.
std::optional<QByteArray> linkText(const QByteArray &path)
{
    QByteArray text(256, Qt::Uninitialized);
    for (;;) {
        const ssize_t length = ::readlink(path.constData(), text.data(), size_t(text.size()));
        if (length < 0)
            return std::nullopt;
        // readlink() cuts a long text without saying so, so a completely filled buffer may hold
        // only part of it and is doubled for another try. The tries end after one with 128 KiB.
        if (length < text.size()) {
            text.truncate(length);
            return text;
        }
        if (text.size() > 64 * 1024)
            return std::nullopt;
        text.resize(text.size() * 2);
    }
}

// Closes a descriptor when it goes out of scope.
class Descriptor {
public:
    // Takes ownership of the descriptor. A negative one from a failed open is accepted, so the
    // caller can test get() afterwards.
    explicit Descriptor(int fd)
        : fd_(fd)
    {
    }
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return fd_; }
    // Closes it now; false when the close reports a failed write.
    bool close()
    {
        const int fd = fd_;
        // Forgotten before the close, even one that fails: the number may already belong to
        // another file, which the destructor must not close.
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

SettingsFile::Look unusable(QString problem)
{
    return {SettingsFile::Look::Kind::Unusable, {}, std::move(problem)};
}

} // namespace

// Records the link once, at construction. For a plain or absent file the target stays empty, and
// target() then refuses any link that turns up later.
SettingsFile::SettingsFile(QString path, qint64 largest)
    : path_(std::move(path))
    , largest_(largest)
{
    const QByteArray name = QFile::encodeName(path_);
    struct stat info = {};
    if (::lstat(name.constData(), &info) != 0 || !S_ISLNK(info.st_mode))
        return;
    if (const std::optional<QByteArray> text = linkText(name)) {
        linkText_ = *text;
        // The file the link names in the end, through any links on the way; for a link
        // to nothing yet, the file it names.
        const QFileInfo link(path_);
        const QString canonical = link.canonicalFilePath();
        linkTarget_ = canonical.isEmpty() ? link.symLinkTarget() : canonical;
    }
}

// Gives the path itself when it is no link now, even if it was one before. For a link it gives the
// end point found at construction, so later changes further along a chain are not followed. The
// problem is set only when nothing is returned.
std::optional<QString> SettingsFile::target(QString *problem) const
{
    const QByteArray name = QFile::encodeName(path_);
    struct stat info = {};
    if (::lstat(name.constData(), &info) != 0 || !S_ISLNK(info.st_mode))
        return path_;
    if (!linkTarget_.isEmpty() && linkText(name) == linkText_)
        return linkTarget_;
    *problem = QStringLiteral("a symbolic link it was not when maple-hunt started");
    return std::nullopt;
}

SettingsFile::Look SettingsFile::look() const
{
    QString problem;
    const std::optional<QString> file = target(&problem);
    if (!file)
        return unusable(problem);
    struct stat info = {};
    if (::lstat(QFile::encodeName(*file).constData(), &info) != 0) {
        // Also the answer when the parent directory is missing; replace() can go on from here, as
        // writeBeside() makes the directory.
        if (errno == ENOENT)
            return {};
        return unusable(failure("not to be looked at"));
    }
    // lstat() was used, so a link now standing at the settled target is refused here too.
    if (!S_ISREG(info.st_mode))
        return unusable(kindOf(info.st_mode));
    if (info.st_size > largest_)
        return unusable(QStringLiteral("over %1 KiB").arg(largest_ / 1024));
    return {Look::Kind::Regular, identityOf(info), {}};
}

// Looks before opening, so that a device or FIFO already standing there is not opened at all. The
// identity returned is taken from the opened descriptor, not from that first look.
SettingsFile::Read SettingsFile::read() const
{
    const Look first = look();
    if (first.kind != Look::Kind::Regular)
        return {first, {}};
    QString problem;
    const std::optional<QString> file = target(&problem);
    if (!file)
        return {unusable(problem), {}};
    // No link is followed, and nothing waits for a writer: what is opened is checked
    // again on its descriptor, in case it was swapped since the look.
    const Descriptor fd(::open(QFile::encodeName(*file).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT)
            return {};
        return {unusable(errno == ELOOP ? QStringLiteral("a symbolic link it was not when maple-hunt started")
                                        : failure("unreadable")),
                {}};
    }
    struct stat info = {};
    if (::fstat(fd.get(), &info) != 0)
        return {unusable(failure("unreadable")), {}};
    if (!S_ISREG(info.st_mode))
        return {unusable(kindOf(info.st_mode)), {}};
    const QString tooLarge = QStringLiteral("over %1 KiB").arg(largest_ / 1024);
    if (info.st_size > largest_)
        return {unusable(tooLarge), {}};
    // It may still grow while it is read: one byte more than the limit is as far as it goes.
    QByteArray bytes(largest_ + 1, Qt::Uninitialized);
    qsizetype got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return {unusable(failure("unreadable")), {}};
        if (n == 0)
            break;
        got += n;
    }
    // With a limit of 1024 bytes the buffer holds 1025: a file of 1024 passes, and one that fills
    // the buffer is refused instead of being cut short.
    if (got > largest_)
        return {unusable(tooLarge), {}};
    bytes.truncate(got);
    // The identity dates from before the first byte was read, so a file that grew meanwhile no
    // longer matches it at the next look.
    return {{Look::Kind::Regular, identityOf(info), {}}, bytes};
}

// Refuses up front what read() would later reject as too large. From then on the old file stays
// untouched until the rename, so a failure at any earlier step leaves its contents whole.
SettingsFile::Look SettingsFile::replace(const QByteArray &bytes) const
{
    if (bytes.size() > largest_)
        return unusable(
            QStringLiteral("too small for the settings (they would take over %1 KiB)").arg(largest_ / 1024));
    QString problem;
    const std::optional<QString> file = target(&problem);
    if (!file)
        return unusable(problem);
    Look before = look();
    if (before.kind == Look::Kind::Unusable)
        return before;
    // A new file is for its owner alone; an existing one keeps its permission bits, as 0100644 &
    // 07777 gives 0644.
    mode_t mode = 0600;
    struct stat info = {};
    if (before.kind == Look::Kind::Regular && ::stat(QFile::encodeName(*file).constData(), &info) == 0)
        mode = info.st_mode & 07777;

    const std::optional<Written> written = writeBeside(*file, bytes, mode, &problem);
    if (!written)
        return unusable(problem);
    // What stands there now is looked at once more, as late as can be; the rename itself
    // replaces whatever name is there and writes into nothing else.
    QString problemNow;
    const std::optional<QString> fileNow = target(&problemNow);
    const Look now = look();
    // Covers a path that now leads elsewhere or nowhere, and a target that became unusable during
    // the write. The finished temporary file is removed, since nobody else will do it.
    if (fileNow != file || now.kind == Look::Kind::Unusable) {
        ::unlink(written->name.constData());
        return unusable(fileNow != file ? (
                            fileNow ? QStringLiteral("a symbolic link it was not when maple-hunt started") : problemNow)
                                        : now.problem);
    }
    if (::rename(written->name.constData(), QFile::encodeName(*file).constData()) != 0) {
        // The message is built before the unlink(), which could overwrite errno.
        Look failed = unusable(failure("not replaceable"));
        ::unlink(written->name.constData());
        return failed;
    }
    // Still valid after the rename, which keeps inode, size and modification time.
    return {Look::Kind::Regular, written->identity, {}};
}

// On success the temporary file belongs to the caller, who must rename or unlink it; on failure
// after its creation it is removed here. It lies in the same directory because rename() cannot
// cross file systems.
std::optional<SettingsFile::Written> SettingsFile::writeBeside(const QString &file, const QByteArray &bytes,
                                                               mode_t mode, QString *problem)
{
    const QFileInfo where(file);
    if (!QDir().mkpath(where.absolutePath())) {
        *problem = QStringLiteral("in a directory that cannot be made");
        return std::nullopt;
    }
    // A new file beside the old one, complete on disk before it takes the old one's place.
    Written written{
        QFile::encodeName(QDir(where.absolutePath()).filePath(QLatin1Char('.') + where.fileName())) + ".XXXXXX", {}};
    // Replaces the six X's in the name's own buffer, so written.name is the real name from here
    // on.
    Descriptor fd(::mkostemp(written.name.data(), O_CLOEXEC));
    if (fd.get() < 0) {
        *problem = failure("in a directory that cannot be written");
        return std::nullopt;
    }
    qsizetype done = 0;
    // write() may take only part of the bytes, so the rest is offered again; stopping early leaves
    // done short, which counts as failure below.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd.get(), bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    struct stat info = {};
    // The order matters: the mode is set and the data forced to disk before the identity is taken,
    // and the close comes last because it can still report a failed write. When an earlier step
    // fails, the destructor closes the descriptor.
    if (done < bytes.size() || ::fchmod(fd.get(), mode) != 0 || ::fsync(fd.get()) != 0 || ::fstat(fd.get(), &info) != 0
        || !fd.close()) {
        *problem = failure("not writable");
        ::unlink(written.name.constData());
        return std::nullopt;
    }
    written.identity = identityOf(info);
    return written;
}

} // namespace platform
