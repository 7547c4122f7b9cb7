#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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

} // namespace

// The Debian package as `cpack -G DEB` makes it from this build: dependencies read from
// the program, the program and everything it and the desktop need inside, and a copy
// unpacked into a scratch root that runs.
TEST(DebianPackage, BuildsUnpacksAndItsProgramRuns)
{
    for (const char *tool : {"cpack", "dpkg-deb", "dpkg-shlibdeps"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed (Debian packages cmake, dpkg, dpkg-dev)";
    }
    QTemporaryDir out;
    const QString buildDir = QDir::cleanPath(QStringLiteral(MAPLE_HUNT_BIN_DIR "/.."));
    const Ran cpack
        = runProgram(QStringLiteral("cpack"),
                     {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                      QDir(buildDir).filePath(QStringLiteral("CPackConfig.cmake")), QStringLiteral("-B"), out.path()});
    ASSERT_TRUE(cpack.finished);
    ASSERT_EQ(cpack.status, 0) << cpack.out.constData() << cpack.err.constData();
    const QStringList debs = QDir(out.path()).entryList({QStringLiteral("*.deb")}, QDir::Files);
    ASSERT_EQ(debs.size(), 1) << debs.join(u' ').toStdString();
    const QString deb = QDir(out.path()).filePath(debs.first());
    EXPECT_TRUE(debs.first().startsWith(QStringLiteral("maple-hunt_" MAPLE_HUNT_VERSION "_")))
        << debs.first().toStdString();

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
          "share/maple-hunt/regular.ttf", "share/maple-hunt/semibold.ttf", "share/applications/maple-hunt.desktop",
          "share/icons/hicolor/scalable/apps/maple-hunt.svg", "share/metainfo/app.wendrel.MapleHunt.metainfo.xml"})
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
    EXPECT_TRUE(smoke.out.startsWith("macOS card 360 120 ")) << smoke.out.constData();
    EXPECT_TRUE(QFile::exists(QDir(work.path()).filePath(QStringLiteral("mac-card.png"))));
}
