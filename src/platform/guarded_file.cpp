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
    case S_IFLNK:
        return QStringLiteral("a symbolic link");
    case S_IFIFO:
        return QStringLiteral("a FIFO");
    case S_IFDIR:
        return QStringLiteral("a directory");
    case S_IFCHR:
    case S_IFBLK:
        return QStringLiteral("a device");
    case S_IFSOCK:
        return QStringLiteral("a socket");
    default:
        break;
    }
    return QStringLiteral("not a regular file");
}

QString failure(const char *what)
{
    return QStringLiteral("%1 (%2)").arg(QLatin1StringView(what), QString::fromLocal8Bit(std::strerror(errno)));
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

GuardedFile::Read unusable(QString problem)
{
    return {GuardedFile::Read::Kind::Unusable, {}, std::move(problem)};
}

} // namespace

GuardedFile::GuardedFile(QString path, qint64 largest)
    : path_(std::move(path))
    , largest_(largest)
{
}

GuardedFile::Read GuardedFile::read() const
{
    const QByteArray name = QFile::encodeName(path_);
    const QString tooLarge = QStringLiteral("over %1 KiB").arg(largest_ / 1024);
    struct stat info = {};
    if (::lstat(name.constData(), &info) != 0)
        return errno == ENOENT ? Read{} : unusable(failure("not to be looked at"));
    if (!S_ISREG(info.st_mode))
        return unusable(kindOf(info.st_mode));
    if (info.st_size > largest_)
        return unusable(tooLarge);
    // No link is followed and nothing waits for a writer; what is opened is looked at
    // again, in case it was swapped since.
    const Descriptor fd(::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        if (errno == ENOENT)
            return {};
        return unusable(errno == ELOOP ? QStringLiteral("a symbolic link") : failure("unreadable"));
    }
    if (::fstat(fd.get(), &info) != 0)
        return unusable(failure("unreadable"));
    if (!S_ISREG(info.st_mode))
        return unusable(kindOf(info.st_mode));
    if (info.st_size > largest_)
        return unusable(tooLarge);
    // It may still grow while it is read: one byte past the limit is as far as it goes.
    QByteArray bytes(largest_ + 1, Qt::Uninitialized);
    qsizetype got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return unusable(failure("unreadable"));
        if (n == 0)
            break;
        got += n;
    }
    if (got > largest_)
        return unusable(tooLarge);
    bytes.truncate(got);
    return {Read::Kind::Regular, bytes, {}};
}

bool GuardedFile::replace(const QByteArray &bytes, QString *problem) const
{
    QString why;
    const auto fail = [&](QString text) {
        if (problem)
            *problem = std::move(text);
        return false;
    };
    if (bytes.size() > largest_)
        return fail(QStringLiteral("the data would take over %1 KiB").arg(largest_ / 1024));
    const QFileInfo where(path_);
    const QString directory = where.absolutePath();
    if (!QDir(directory).exists() && !QDir().mkpath(directory))
        return fail(QStringLiteral("its directory cannot be made"));
    QFile::setPermissions(directory, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QByteArray scratch = QFile::encodeName(QDir(directory).filePath(QLatin1Char('.') + where.fileName())) + ".XXXXXX";
    Descriptor fd(::mkostemp(scratch.data(), O_CLOEXEC));
    if (fd.get() < 0)
        return fail(failure("its directory cannot be written"));
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd.get(), bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    if (done < bytes.size() || ::fchmod(fd.get(), 0600) != 0 || ::fsync(fd.get()) != 0 || !fd.close()) {
        why = failure("not writable");
        ::unlink(scratch.constData());
        return fail(why);
    }
    if (::rename(scratch.constData(), QFile::encodeName(path_).constData()) != 0) {
        why = failure("not replaceable");
        ::unlink(scratch.constData());
        return fail(why);
    }
    return true;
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
