#include "platform/settings_file.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

const QString notTheLinkItWas = QStringLiteral("a symbolic link it was not when maple-hunt started");

// The text of the symbolic link at `path`, or nothing when there is none.
std::optional<QByteArray> linkText(const QByteArray &path)
{
    QByteArray text(256, Qt::Uninitialized);
    for (;;) {
        const ssize_t length = ::readlink(path.constData(), text.data(), size_t(text.size()));
        if (length < 0)
            return std::nullopt;
        if (length < text.size()) {
            text.truncate(length);
            return text;
        }
        if (text.size() > 64 * 1024)
            return std::nullopt;
        text.resize(text.size() * 2);
    }
}

SettingsFile::Look unusable(QString problem)
{
    return {SettingsFile::Look::Kind::Unusable, {}, std::move(problem)};
}

} // namespace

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

std::optional<GuardedFile> SettingsFile::target(QString *problem) const
{
    const QByteArray name = QFile::encodeName(path_);
    struct stat info = {};
    if (::lstat(name.constData(), &info) != 0 || !S_ISLNK(info.st_mode))
        return GuardedFile(path_, largest_);
    if (!linkTarget_.isEmpty() && linkText(name) == linkText_)
        return GuardedFile(linkTarget_, largest_);
    *problem = notTheLinkItWas;
    return std::nullopt;
}

SettingsFile::Look SettingsFile::look() const
{
    QString problem;
    const std::optional<GuardedFile> file = target(&problem);
    return file ? file->look() : unusable(problem);
}

SettingsFile::Read SettingsFile::read() const
{
    QString problem;
    const std::optional<GuardedFile> file = target(&problem);
    return file ? file->read() : Read{unusable(problem), {}};
}

SettingsFile::Look SettingsFile::replace(const QByteArray &bytes) const
{
    if (bytes.size() > largest_)
        return unusable(
            QStringLiteral("too small for the settings (they would take over %1 KiB)").arg(largest_ / 1024));
    QString problem;
    const std::optional<GuardedFile> file = target(&problem);
    if (!file)
        return unusable(problem);
    Look before = file->look();
    if (before.kind == Look::Kind::Unusable)
        return before;
    const std::optional<GuardedFile::Written> written = file->writeBeside(bytes, &problem);
    if (!written)
        return unusable(problem);
    // The link at the path is looked at once more before the new file takes its target's
    // place: one changed since means the target is not the player's file any more.
    QString problemNow;
    const std::optional<GuardedFile> fileNow = target(&problemNow);
    if (!fileNow || fileNow->path() != file->path()) {
        GuardedFile::discard(*written);
        return unusable(fileNow ? notTheLinkItWas : problemNow);
    }
    return file->commit(*written);
}

} // namespace platform
