#include "app/level_reader.h"

#include "hud/hud_image.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QString>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void writeLine(std::FILE *stream, const QByteArray &line)
{
    const QByteArray bytes = line + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fflush(stream);
}

// The image in the file of that name, or a null image and the reason it cannot be had.
// Opened without blocking and checked before reading, so that a FIFO or a device never
// holds the command.
QImage readImage(const QByteArray &name, QByteArray &reason)
{
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        reason = std::strerror(errno);
        return {};
    }
    QFile file;
    struct stat status = {};
    if (::fstat(fd, &status) != 0) {
        reason = std::strerror(errno);
        ::close(fd);
        return {};
    }
    if (!S_ISREG(status.st_mode)) {
        reason = S_ISDIR(status.st_mode)                         ? "is a directory"
            : S_ISFIFO(status.st_mode)                           ? "not a regular file (a FIFO)"
            : S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode) ? "not a regular file (a device)"
                                                                 : "not a regular file";
        ::close(fd);
        return {};
    }
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        reason = file.errorString().toLocal8Bit();
        ::close(fd);
        return {};
    }
    QImageReader reader(&file);
    reader.setAutoTransform(true);
    const QByteArray format = reader.format();
    if (reader.canRead() && format != "png" && format != "jpeg" && format != "jpg") {
        reason = "not a PNG or JPEG image (" + format + ")";
        return {};
    }
    QImage image = reader.read();
    if (image.isNull())
        reason = reader.errorString().toLocal8Bit();
    return image;
}

} // namespace

QByteArray printableName(const QByteArray &name)
{
    QByteArray shown;
    shown.reserve(name.size());
    for (const char byte : name) {
        const unsigned char c = static_cast<unsigned char>(byte);
        if (c == '\\')
            shown += "\\\\";
        else if (c == '\n')
            shown += "\\n";
        else if (c == '\t')
            shown += "\\t";
        else if (c == '\r')
            shown += "\\r";
        else if (c < 0x20 || c == 0x7F)
            shown += "\\x" + QByteArray::number(c, 16).rightJustified(2, '0');
        else
            shown += byte;
    }
    return shown;
}

int readLevelsCommand(const QList<QByteArray> &files)
{
    if (files.isEmpty()) {
        writeLine(stderr, "usage: maple-hunt --read-level [--] FILE...");
        return 2;
    }
    int status = 0;
    for (const QByteArray &file : files) {
        QByteArray reason;
        const QImage image = readImage(file, reason);
        if (image.isNull()) {
            writeLine(stderr, "maple-hunt: cannot read " + printableName(file) + ": " + reason);
            status = 2;
            continue;
        }
        writeLine(stdout, printableName(file) + ' ' + QByteArray::number(HUD::levelAnywhere(image)));
    }
    return status;
}
