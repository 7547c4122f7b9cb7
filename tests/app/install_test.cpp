#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// An installed copy finds its table and fonts under its own prefix, and the launcher
// entry and icon land where a desktop looks for them.
TEST(Install, InstalledProgramFindsItsResources)
{
    QTemporaryDir prefix;
    QTemporaryDir work;
    const QString buildDir = QDir::cleanPath(QStringLiteral(MAPLE_HUNT_BIN_DIR "/.."));
    QProcess install;
    install.start(QStringLiteral("cmake"),
                  {QStringLiteral("--install"), buildDir, QStringLiteral("--prefix"), prefix.path(),
                   QStringLiteral("--component"), QStringLiteral("Unspecified")});
    ASSERT_TRUE(install.waitForFinished(60000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().constData();

    for (const char *file :
         {"bin/maple-hunt", "share/maple-hunt/Offline.tsv", "share/maple-hunt/Grounds.tsv",
          "share/maple-hunt/levelling/level_gap_exp.tsv", "share/maple-hunt/levelling/symbols.tsv",
          "share/maple-hunt/regular.ttf", "share/maple-hunt/semibold.ttf", "share/applications/maple-hunt.desktop",
          "share/icons/hicolor/scalable/apps/maple-hunt.svg"})
        EXPECT_TRUE(QFile::exists(QDir(prefix.path()).filePath(QString::fromLatin1(file)))) << file;

    QFile entry(QDir(prefix.path()).filePath(QStringLiteral("share/applications/maple-hunt.desktop")));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QByteArray text = entry.readAll();
    EXPECT_TRUE(text.contains("\nExec=maple-hunt\n"));
    EXPECT_TRUE(text.contains("\nTerminal=false\n"));
    EXPECT_TRUE(text.contains("\nCategories=Game;Utility;\n"));

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("MAPLE_HUNT_RESOURCES"));
    env.remove(QStringLiteral("DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), work.filePath(QStringLiteral("config")));
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(work.path());
    program.start(QDir(prefix.path()).filePath(QStringLiteral("bin/maple-hunt")), {QStringLiteral("--smoke")});
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().constData();
    EXPECT_TRUE(program.readAllStandardOutput().startsWith("card 360 120 "));
}

// The service's own install component brings the rules' data it reads, from the same
// files as the program's, and none of the program's own; in a build that does not install
// the service (MAPLE_HUNT_SERVICE off: the tests build it without installing it), the
// component installs nothing at all.
TEST(Install, TheServiceComponentBringsTheRulesData)
{
    QTemporaryDir prefix;
    const QString buildDir = QDir::cleanPath(QStringLiteral(MAPLE_HUNT_BIN_DIR "/.."));
    QProcess install;
    install.start(QStringLiteral("cmake"),
                  {QStringLiteral("--install"), buildDir, QStringLiteral("--prefix"), prefix.path(),
                   QStringLiteral("--component"), QStringLiteral("service")});
    ASSERT_TRUE(install.waitForFinished(60000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().constData();
    if (!MAPLE_HUNT_INSTALLS_SERVICE) {
        EXPECT_EQ(QDir(prefix.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
        return;
    }
    for (const char *file :
         {"bin/maple-hunt-service", "share/maple-hunt/Grounds.tsv", "share/maple-hunt/levelling/level_gap_damage.tsv",
          "share/maple-hunt/levelling/symbol_force.tsv"})
        EXPECT_TRUE(QFile::exists(QDir(prefix.path()).filePath(QString::fromLatin1(file)))) << file;
    EXPECT_FALSE(QFile::exists(QDir(prefix.path()).filePath(QStringLiteral("share/maple-hunt/Offline.tsv"))));
    const QFile shipped(QStringLiteral(MAPLE_HUNT_SOURCE_DIR "/resources/Grounds.tsv"));
    EXPECT_EQ(QFileInfo(QDir(prefix.path()).filePath(QStringLiteral("share/maple-hunt/Grounds.tsv"))).size(),
              QFileInfo(shipped).size());
}

// A whole install (every component, as "cmake --install" without a package does) puts in
// bin/ the program alone, and the recommendation service only in a build that asks for it
// (MAPLE_HUNT_SERVICE): the tests build the service and the tools, and install neither.
TEST(Install, InstallsTheServiceOnlyWhenAskedFor)
{
    QTemporaryDir prefix;
    const QString buildDir = QDir::cleanPath(QStringLiteral(MAPLE_HUNT_BIN_DIR "/.."));
    QProcess install;
    install.start(QStringLiteral("cmake"),
                  {QStringLiteral("--install"), buildDir, QStringLiteral("--prefix"), prefix.path()});
    ASSERT_TRUE(install.waitForFinished(60000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().constData();

    QStringList expected{QStringLiteral("maple-hunt")};
    if (MAPLE_HUNT_INSTALLS_SERVICE)
        expected.append(QStringLiteral("maple-hunt-service"));
    EXPECT_EQ(QDir(prefix.filePath(QStringLiteral("bin"))).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name),
              expected);
    EXPECT_TRUE(QFile::exists(prefix.filePath(QStringLiteral("share/maple-hunt/Grounds.tsv"))))
        << "the program's own grounds file";
}
