#include "platform/guarded_file.h"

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

QString failure(const char *what)
{
    return QStringLiteral("%1 (%2)").arg(QLatin1StringView(what), QString::fromLocal8Bit(std::strerror(errno)));
}

GuardedFile::Identity identityOf(const struct stat &info)
{
    return {info.st_dev, info.st_ino, info.st_size,
            static_cast<long long>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

// Closes a descriptor when it goes out of scope.
class Descriptor {
public:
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
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

GuardedFile::Look unusable(QString problem)
{
    return {GuardedFile::Look::Kind::Unusable, {}, std::move(problem)};
}

} // namespace

GuardedFile::GuardedFile(QString path, qint64 largest)
    : path_(std::move(path))
    , largest_(largest)
{
}

GuardedFile::Look GuardedFile::tooLarge() const
{
    return unusable(QStringLiteral("over %1 KiB").arg(largest_ / 1024));
}

GuardedFile::Look GuardedFile::look() const
{
    struct stat info = {};
    if (::lstat(QFile::encodeName(path_).constData(), &info) != 0) {
        if (errno == ENOENT)
            return {};
        return unusable(failure("not to be looked at"));
    }
    if (!S_ISREG(info.st_mode))
        return unusable(kindOf(info.st_mode));
    if (info.st_size > largest_)
        return tooLarge();
    return {Look::Kind::Regular, identityOf(info), {}};
}

GuardedFile::Read GuardedFile::read() const
{
    const Look first = look();
    if (first.kind != Look::Kind::Regular)
        return {first, {}};
    // No link is followed, and nothing waits for a writer: what is opened is checked
    // again on its descriptor, in case it was swapped since the look.
    const Descriptor fd(
        ::open(QFile::encodeName(path_).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        if (errno == ENOENT)
            return {};
        return {unusable(errno == ELOOP ? kindOf(S_IFLNK) : failure("unreadable")), {}};
    }
    struct stat info = {};
    if (::fstat(fd.get(), &info) != 0)
        return {unusable(failure("unreadable")), {}};
    if (!S_ISREG(info.st_mode))
        return {unusable(kindOf(info.st_mode)), {}};
    if (info.st_size > largest_)
        return {tooLarge(), {}};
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
    if (got > largest_)
        return {tooLarge(), {}};
    bytes.truncate(got);
    return {{Look::Kind::Regular, identityOf(info), {}}, bytes};
}

GuardedFile::Look GuardedFile::replace(const QByteArray &bytes) const
{
    Look before = look();
    if (before.kind == Look::Kind::Unusable)
        return before;
    QString problem;
    const std::optional<Written> written = writeBeside(bytes, &problem);
    if (!written)
        return unusable(problem);
    return commit(*written);
}

std::optional<GuardedFile::Written> GuardedFile::writeBeside(const QByteArray &bytes, QString *problem) const
{
    if (bytes.size() > largest_) {
        *problem = QStringLiteral("too small for what it is to hold (over %1 KiB)").arg(largest_ / 1024);
        return std::nullopt;
    }
    const QFileInfo where(path_);
    const QString directory = where.absolutePath();
    if (!QFileInfo(directory).isDir()) {
        if (!QDir().mkpath(directory)) {
            *problem = QStringLiteral("in a directory that cannot be made");
            return std::nullopt;
        }
        QFile::setPermissions(directory, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // The mode of the regular file it replaces, so that a player's choice survives a write.
    mode_t mode = 0600;
    struct stat info = {};
    if (::lstat(QFile::encodeName(path_).constData(), &info) == 0 && S_ISREG(info.st_mode))
        mode = info.st_mode & 07777;
    // A new file beside the old one, complete on disk before it takes the old one's place.
    Written written{QFile::encodeName(QDir(directory).filePath(QLatin1Char('.') + where.fileName())) + ".XXXXXX", {}};
    Descriptor fd(::mkostemp(written.name.data(), O_CLOEXEC));
    if (fd.get() < 0) {
        *problem = failure("in a directory that cannot be written");
        return std::nullopt;
    }
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd.get(), bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    if (done < bytes.size() || ::fchmod(fd.get(), mode) != 0 || ::fsync(fd.get()) != 0 || ::fstat(fd.get(), &info) != 0
        || !fd.close()) {
        *problem = failure("not writable");
        ::unlink(written.name.constData());
        return std::nullopt;
    }
    written.identity = identityOf(info);
    return written;
}

GuardedFile::Look GuardedFile::commit(const Written &written) const
{
    // What stands there now is looked at once more, as late as can be; the rename itself
    // replaces whatever name is there and writes into nothing else.
    Look now = look();
    if (now.kind == Look::Kind::Unusable) {
        discard(written);
        return now;
    }
    if (::rename(written.name.constData(), QFile::encodeName(path_).constData()) != 0) {
        Look failed = unusable(failure("not replaceable"));
        discard(written);
        return failed;
    }
    return {Look::Kind::Regular, written.identity, {}};
}

void GuardedFile::discard(const Written &written)
{
    ::unlink(written.name.constData());
}

bool GuardedFile::setAside(QString *problem) const
{
    if (::rename(QFile::encodeName(path_).constData(), QFile::encodeName(setAsidePath()).constData()) == 0)
        return true;
    if (problem)
        *problem = failure("not to be moved aside");
    return false;
}

} // namespace platform
