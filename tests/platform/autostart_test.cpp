// The desktop entry that starts the program with the session: its Exec line, and the
// paths that cannot go into one.

#include "platform/autostart.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using platform::Autostart;

TEST(Autostart, ExecArgumentsAreQuotedAsDesktopEntriesWant)
{
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("/usr/bin/maple-hunt"), QStringLiteral("/usr/bin/maple-hunt")},
        {QStringLiteral("/opt/my games/maple-hunt"), QStringLiteral("\"/opt/my games/maple-hunt\"")},
        {QStringLiteral("/home/a$b/x"), QStringLiteral("\"/home/a\\\\$b/x\"")},
        {QStringLiteral("/tmp/100%/x"), QStringLiteral("\"/tmp/100%%/x\"")},
        {QStringLiteral("/tmp/back\\slash"), QStringLiteral("\"/tmp/back\\\\\\\\slash\"")},
    };
    for (const auto &[program, exec] : cases)
        EXPECT_EQ(Autostart::execArgument(program), exec) << program.toStdString();
}

// A path with a control character cannot go into an entry: a line feed would start a
// line of its own (an Exec of somebody else's choosing). Refused with one line, nothing written.
TEST(Autostart, APathWithAControlCharacterIsRefusedAndNothingIsWritten)
{
    const QString entry = Autostart::path();
    QFile::remove(entry);
    const QString paths[] = {
        QStringLiteral("/tmp/x\nExec=sh -c 'touch /tmp/PWNED'\n#/maple-hunt"),
        QStringLiteral("/tmp/x\r/maple-hunt"),
        QStringLiteral("/tmp/x\t/maple-hunt"),
        QStringLiteral("/tmp/\x1b[31m/maple-hunt"),
        QStringLiteral("/tmp/\x7f/maple-hunt"),
        QStringLiteral("/tmp/") + QChar(0x85) + QStringLiteral("/maple-hunt"),
    };
    for (const QString &program : paths) {
        QString error;
        EXPECT_FALSE(Autostart::setEnabled(true, program, &error)) << program.toStdString();
        EXPECT_FALSE(QFileInfo::exists(entry)) << program.toStdString();
        EXPECT_TRUE(error.contains(QStringLiteral("control character"))) << error.toStdString();
        for (const QChar c : error)
            EXPECT_NE(c.category(), QChar::Other_Control) << "one printable line: " << error.toStdString();
    }
    // Plain and quoted paths are still written.
    EXPECT_TRUE(Autostart::setEnabled(true, QStringLiteral("/opt/my games/maple-hunt")));
    EXPECT_TRUE(QFileInfo::exists(entry));
    EXPECT_TRUE(Autostart::setEnabled(false, QString()));
}
