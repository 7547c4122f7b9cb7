#include "controller.h"
#include "level_reader.h"
#include "termination_signals.h"

#include <QApplication>
#include <QTimer>

#include <cstring>

namespace {

// The program reads other windows through X11. Without any display (a server, CI, a
// smoke run over SSH) it draws offscreen instead of failing to start.
void choosePlatform()
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return;
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    else if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        // A Wayland session without XWayland: the program can still show its display and
        // tell the player that reading the game needs X11.
        qputenv("QT_QPA_PLATFORM", "wayland;offscreen");
    else
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "--read-level") == 0) {
        QCoreApplication app(argc, argv);
        QStringList files = app.arguments().mid(2);
        return readLevelsCommand(files);
    }

    choosePlatform();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("maple-hunt"));
    QApplication::setDesktopFileName(QStringLiteral("maple-hunt"));
    QApplication::setQuitOnLastWindowClosed(false);

    TerminationSignals terminationSignals;
    Controller controller;
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &controller, &Controller::shutDown);
    QTimer::singleShot(0, &controller, [&controller] {
        controller.start(QCoreApplication::arguments());
    });
    return app.exec();
}
