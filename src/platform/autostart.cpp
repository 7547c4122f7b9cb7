#include "platform/autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>

namespace platform {

namespace {

// A desktop entry larger than this is not one of ours, nor anybody's.
constexpr qint64 largestEntry = 64 * 1024;

// The program's path with every control character written as an escape, for one line of
// the log.
QString printable(const QString &program)
{
    QString text;
    for (const QChar c : program) {
        if (c.category() == QChar::Other_Control)
            text += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            text += c;
    }
    return text;
}

} // namespace

bool Autostart::startable(const QString &program)
{
    // A line feed or carriage return would end the Exec line and start a line of its own;
    // no other control character belongs in a path a desktop runs either.
    return std::none_of(program.begin(), program.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

QString Autostart::path()
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(config).filePath(QStringLiteral("autostart/maple-hunt.desktop"));
}

bool Autostart::enabled()
{
    QFile file(path());
    const QFileInfo info(file);
    if (!info.isFile() || info.size() > largestEntry || !file.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false")
            return false;
    }
    return true;
}

QString Autostart::execArgument(const QString &program)
{
    static const QRegularExpression plain(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9/._+-]+")));
    QString argument = program;
    if (!plain.match(program).hasMatch()) {
        // Inside double quotes, the characters ", `, $ and \ take a backslash.
        QString escaped;
        for (const QChar c : program) {
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
                escaped += u'\\';
            escaped += c;
        }
        argument = u'"' + escaped + u'"';
    }
    // Then the value itself is a desktop-entry string: a backslash is written twice, and a
    // percent sign twice so that it is not a field code.
    argument.replace(u'\\', QStringLiteral("\\\\"));
    argument.replace(u'%', QStringLiteral("%%"));
    return argument;
}

QByteArray Autostart::entry(const QString &program, const Localized &korean)
{
    // A value on one line: line breaks and backslashes escaped as desktop entries want.
    auto value = [](QString text) {
        text.replace(u'\\', QStringLiteral("\\\\"));
        text.replace(u'\n', QStringLiteral("\\n"));
        text.replace(u'\r', QStringLiteral("\\r"));
        return text;
    };
    QString localized;
    if (!korean.name.isEmpty())
        localized += QStringLiteral("Name[ko]=%1\n").arg(value(korean.name));
    if (!korean.comment.isEmpty())
        localized += QStringLiteral("Comment[ko]=%1\n").arg(value(korean.comment));
    QString text = QStringLiteral("[Desktop Entry]\n"
                                  "Type=Application\n"
                                  "Name=maple-hunt\n"
                                  "Comment=Shows the recommended MapleStory hunting ground over the game\n"
                                  "%2"
                                  "Exec=%1\n"
                                  "Icon=maple-hunt\n"
                                  "Terminal=false\n"
                                  "X-GNOME-Autostart-enabled=true\n")
                       .arg(execArgument(program), localized);
    return text.toUtf8();
}

bool Autostart::setEnabled(bool on, const QString &program, QString *error, const Localized &korean)
{
    const QString file = path();
    if (!on) {
        if (!QFileInfo::exists(file) && !QFileInfo(file).isSymLink())
            return true;
        QFile entryFile(file);
        if (entryFile.remove())
            return true;
        if (error)
            *error = QStringLiteral("cannot remove %1: %2").arg(file, entryFile.errorString());
        return false;
    }

    if (!startable(program)) {
        if (error)
            *error = QStringLiteral("cannot start maple-hunt with the session: its path %1 holds a control character")
                         .arg(printable(program));
        return false;
    }
    if (!QDir().mkpath(QFileInfo(file).absolutePath())) {
        if (error)
            *error = QStringLiteral("cannot create %1").arg(QFileInfo(file).absolutePath());
        return false;
    }
    // Written whole or not at all: a session never starts from half an entry.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(entry(program, korean)) < 0 || !out.commit()) {
        if (error)
            *error = QStringLiteral("cannot write %1: %2").arg(file, out.errorString());
        return false;
    }
    return true;
}

} // namespace platform
