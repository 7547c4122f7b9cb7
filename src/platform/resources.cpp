#include "platform/resources.h"

#include "platform/build_info/build_info.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace platform {

namespace Resources {

namespace {

QString executableDirectory()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
}

} // namespace

std::optional<QString> directory()
{
    const QString overridden = qEnvironmentVariable("MAPLE_HUNT_RESOURCES");
    if (!overridden.isEmpty())
        return QFileInfo(overridden).isDir() ? std::optional(QDir(overridden).absolutePath()) : std::nullopt;

    const QDir exe(executableDirectory());
    const QString beside = exe.filePath(QStringLiteral("resources"));
    if (QFileInfo(beside).isDir())
        return QDir(beside).absolutePath();

    // <prefix>/bin/maple-hunt reads <prefix>/share/maple-hunt.
    const QString installed = QDir::cleanPath(exe.filePath(QStringLiteral("..")) + QLatin1Char('/')
                                              + QLatin1String(BuildInfo::installDataDir));
    if (QFileInfo(installed).isDir())
        return installed;
    return std::nullopt;
}

std::optional<QString> locate(const QString &name, const QString &extension)
{
    const std::optional<QString> dir = directory();
    if (!dir)
        return std::nullopt;
    const QString path = QDir(*dir).filePath(name + QLatin1Char('.') + extension);
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    return path;
}

} // namespace Resources

} // namespace platform
