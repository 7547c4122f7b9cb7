#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

struct Ran {
    bool finished = false;
    int status = -1;
    QByteArray out;
    QByteArray err;
};

Ran runProgram(const QString &program, const QStringList &arguments, const QString &workingDirectory = QString(),
               const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(), int timeoutMs = 120000)
{
    QProcess process;
    process.setProcessEnvironment(env);
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    process.start(program, arguments);
    Ran ran;
    ran.finished = process.waitForFinished(timeoutMs);
    if (!ran.finished) {
        process.kill();
        process.waitForFinished();
    }
    ran.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    ran.out = process.readAllStandardOutput();
    ran.err = process.readAllStandardError();
    return ran;
}

// The first tool that building a package needs and this machine lacks, if any.
const char *missingPackagingTool()
{
    for (const char *tool : {"cpack", "dpkg-deb", "dpkg-shlibdeps"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return tool;
    }
    return nullptr;
}

// Builds the Debian package from this build into `out` with `cpack -G DEB`; the package's
// path, or a failure.
::testing::AssertionResult buildPackage(const QTemporaryDir &out, QString *deb)
{
    const QString buildDir = QDir::cleanPath(QStringLiteral(MAPLE_HUNT_BIN_DIR "/.."));
    // Packing strips and compresses the program, slow on a busy machine: most of the
    // time the test runner gives a test (300 s) is left for it.
    const Ran cpack
        = runProgram(QStringLiteral("cpack"),
                     {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                      QDir(buildDir).filePath(QStringLiteral("CPackConfig.cmake")), QStringLiteral("-B"), out.path()},
                     QString(), QProcessEnvironment::systemEnvironment(), 240000);
    if (!cpack.finished || cpack.status != 0)
        return ::testing::AssertionFailure() << "cpack: " << cpack.out.constData() << cpack.err.constData();
    const QStringList debs = QDir(out.path()).entryList({QStringLiteral("*.deb")}, QDir::Files);
    if (debs.size() != 1)
        return ::testing::AssertionFailure() << "packages made: " << debs.join(u' ').toStdString();
    *deb = QDir(out.path()).filePath(debs.first());
    return ::testing::AssertionSuccess();
}

// The state of the installed package "maple-hunt" as dpkg knows it; empty when none.
QByteArray installedState()
{
    const Ran query = runProgram(QStringLiteral("dpkg-query"),
                                 {QStringLiteral("-W"), QStringLiteral("-f=${Status}"), QStringLiteral("maple-hunt")});
    return query.status == 0 ? query.out.trimmed() : QByteArray();
}

} // namespace

// What a distribution checks: lintian finds no error and no warning in the package.
TEST(DebianPackage, LintianFindsNoErrorsOrWarnings)
{
    if (QStandardPaths::findExecutable(QStringLiteral("lintian")).isEmpty())
        GTEST_SKIP() << "lintian is not installed (Debian package lintian)";
    if (const char *tool = missingPackagingTool())
        GTEST_SKIP() << tool << " is not installed (Debian packages cmake, dpkg, dpkg-dev)";
    QTemporaryDir out;
    QString deb;
    ASSERT_TRUE(buildPackage(out, &deb));
    const Ran lintian
        = runProgram(QStringLiteral("lintian"), {QStringLiteral("--fail-on"), QStringLiteral("error,warning"), deb},
                     QString(), QProcessEnvironment::systemEnvironment(), 300000);
    ASSERT_TRUE(lintian.finished);
    EXPECT_EQ(lintian.status, 0) << lintian.out.constData() << lintian.err.constData();
    EXPECT_FALSE(lintian.out.contains("E: ")) << lintian.out.constData();
    EXPECT_FALSE(lintian.out.contains("W: ")) << lintian.out.constData();
}

// The package installs the way the README says, with apt-get, and removes cleanly. It
// needs root, and leaves alone a machine where a maple-hunt package is installed already.
TEST(DebianPackage, AptGetInstallsAndRemovesIt)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "installing a package needs root";
    if (QStandardPaths::findExecutable(QStringLiteral("apt-get")).isEmpty())
        GTEST_SKIP() << "apt-get is not here";
    if (!installedState().isEmpty())
        GTEST_SKIP() << "a maple-hunt package is installed on this machine (" << installedState().constData()
                     << "); the test does not replace it";
    if (const char *tool = missingPackagingTool())
        GTEST_SKIP() << tool << " is not installed (Debian packages cmake, dpkg, dpkg-dev)";
    QTemporaryDir out;
    QString deb;
    ASSERT_TRUE(buildPackage(out, &deb));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DEBIAN_FRONTEND"), QStringLiteral("noninteractive"));
    // Everything it depends on is what it was built against; what it only recommends
    // would come from the network and is left out. Another apt on the machine is waited for.
    const QStringList apt{QStringLiteral("-y"), QStringLiteral("-q"), QStringLiteral("--no-install-recommends"),
                          QStringLiteral("-o"), QStringLiteral("DPkg::Lock::Timeout=300")};
    const Ran install
        = runProgram(QStringLiteral("apt-get"), QStringList{QStringLiteral("install")} + apt + QStringList{deb},
                     QString(), env, 600000);
    ASSERT_TRUE(install.finished);
    EXPECT_EQ(install.status, 0) << install.out.constData() << install.err.constData();
    EXPECT_EQ(installedState(), QByteArray("install ok installed"));
    const Ran version
        = runProgram(QStringLiteral("/usr/bin/maple-hunt"), {QStringLiteral("--version")}, QString(), env, 30000);
    EXPECT_EQ(version.out, QByteArray("maple-hunt " MAPLE_HUNT_VERSION "\n")) << version.err.constData();
    for (const char *file : {"/usr/share/man/man1/maple-hunt.1.gz", "/usr/share/doc/maple-hunt/copyright",
                             "/usr/share/doc/maple-hunt/changelog.Debian.gz"})
        EXPECT_TRUE(QFile::exists(QString::fromLatin1(file))) << file;

    const Ran remove = runProgram(QStringLiteral("apt-get"),
                                  QStringList{QStringLiteral("remove"), QStringLiteral("--purge")} + apt
                                      + QStringList{QStringLiteral("maple-hunt")},
                                  QString(), env, 600000);
    EXPECT_EQ(remove.status, 0) << remove.out.constData() << remove.err.constData();
    EXPECT_EQ(installedState(), QByteArray());
    EXPECT_FALSE(QFile::exists(QStringLiteral("/usr/bin/maple-hunt")));
}

// The Debian package as `cpack -G DEB` makes it from this build: dependencies read from
// the program, the program and everything it and the desktop need inside, and a copy
// unpacked into a scratch root that runs.
TEST(DebianPackage, BuildsUnpacksAndItsProgramRuns)
{
    if (const char *tool = missingPackagingTool())
        GTEST_SKIP() << tool << " is not installed (Debian packages cmake, dpkg, dpkg-dev)";
    QTemporaryDir out;
    QString deb;
    ASSERT_TRUE(buildPackage(out, &deb));
    EXPECT_TRUE(QFileInfo(deb).fileName().startsWith(QStringLiteral("maple-hunt_" MAPLE_HUNT_VERSION "-1_")))
        << deb.toStdString();

    // Dependencies from the binary: Qt and xcb libraries, with versions where the
    // libraries' symbols files give them.
    const Ran depends = runProgram(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), deb, QStringLiteral("Depends")});
    ASSERT_EQ(depends.status, 0);
    for (const char *library :
         {"libqt6core6 (>=", "libqt6gui6", "libqt6widgets6", "libqt6dbus6", "libxcb1", "libc6 (>="})
        EXPECT_TRUE(depends.out.contains(library)) << library << " in " << depends.out.constData();

    QTemporaryDir root;
    const Ran unpack = runProgram(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), deb, root.path()});
    ASSERT_EQ(unpack.status, 0) << unpack.err.constData();
    const QDir usr(QDir(root.path()).filePath(QStringLiteral("usr")));
    for (const char *file :
         {"bin/maple-hunt", "share/maple-hunt/Offline.tsv", "share/maple-hunt/Grounds.tsv",
          "share/maple-hunt/levelling/level_gap_exp.tsv", "share/maple-hunt/levelling/symbols.tsv",
          "share/maple-hunt/regular.ttf", "share/maple-hunt/semibold.ttf", "share/applications/maple-hunt.desktop",
          "share/icons/hicolor/scalable/apps/maple-hunt.svg", "share/metainfo/app.wendrel.MapleHunt.metainfo.xml",
          "share/man/man1/maple-hunt.1.gz", "share/doc/maple-hunt/copyright",
          "share/doc/maple-hunt/changelog.Debian.gz"})
        EXPECT_TRUE(QFile::exists(usr.filePath(QString::fromLatin1(file)))) << file;
    // The recommendation service is a program for servers, not part of the desktop package
    // (the grounds file it reads is the program's own, listed above).
    EXPECT_FALSE(QFile::exists(usr.filePath(QStringLiteral("bin/maple-hunt-service"))));
    EXPECT_FALSE(depends.out.contains("hiredis")) << depends.out.constData();

    // The AppStream data passes the validator (without the network, which it would use
    // for URL checks).
    if (!QStandardPaths::findExecutable(QStringLiteral("appstreamcli")).isEmpty()) {
        const Ran validate
            = runProgram(QStringLiteral("appstreamcli"),
                         {QStringLiteral("validate"), QStringLiteral("--no-net"),
                          usr.filePath(QStringLiteral("share/metainfo/app.wendrel.MapleHunt.metainfo.xml"))});
        EXPECT_EQ(validate.status, 0) << validate.out.constData() << validate.err.constData();
        // ... and with the launcher entry it names, as installed.
        const Ran tree = runProgram(QStringLiteral("appstreamcli"),
                                    {QStringLiteral("validate-tree"), QStringLiteral("--no-net"), root.path()});
        EXPECT_EQ(tree.status, 0) << tree.out.constData() << tree.err.constData();
    } else {
        ADD_FAILURE() << "appstreamcli is not installed (Debian package appstream)";
    }

    // The unpacked program runs from its own prefix: --version, and --smoke finds the
    // table and fonts under usr/share/maple-hunt.
    QTemporaryDir work;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("MAPLE_HUNT_RESOURCES"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), work.filePath(QStringLiteral("config")));
    const QString program = usr.filePath(QStringLiteral("bin/maple-hunt"));
    const Ran version = runProgram(program, {QStringLiteral("--version")}, work.path(), env, 30000);
    EXPECT_EQ(version.status, 0) << version.err.constData();
    EXPECT_EQ(version.out, QByteArray("maple-hunt " MAPLE_HUNT_VERSION "\n"));
    const Ran smoke = runProgram(program, {QStringLiteral("--smoke")}, work.path(), env, 30000);
    EXPECT_EQ(smoke.status, 0) << smoke.err.constData();
    EXPECT_TRUE(smoke.out.startsWith("card 360 120 ")) << smoke.out.constData();
    EXPECT_TRUE(QFile::exists(QDir(work.path()).filePath(QStringLiteral("card.png"))));
}
