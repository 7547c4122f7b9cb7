#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Every test program runs with its own empty settings and data directories, so nothing a
// test stores reaches the real user's configuration or data, and with Qt's offscreen platform
// unless a test asks for a real X server itself. It has its own runtime directory and no
// session bus, so the programs it starts meet neither the user's running maple-hunt nor
// those of tests running beside it. The bus address names a socket that does not exist
// rather than none: without an address the D-Bus library launches a bus by itself
// wherever dbus-launch is installed.
int main(int argc, char **argv)
{
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    qputenv("DBUS_SESSION_BUS_ADDRESS",
            "unix:path=" + QFile::encodeName(runtime.filePath(QStringLiteral("no-session-bus"))));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
