// maple-screenshot FILE.png [x y width height]: saves what the X11 screen shows (or a
// part of it) as a PNG. Used by the demo and the end-to-end test.
// maple-screenshot FILE.png --window ID: saves one window's own contents, also where
// the screen holds none (a rootless XWayland server, as in a Wayland session).
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool oneWindow = args.size() == 4 && args[2] == QLatin1String("--window");
    if (args.size() != 2 && args.size() != 6 && !oneWindow) {
        std::fprintf(stderr, "usage: maple-screenshot FILE.png [x y width height | --window ID]\n");
        return 2;
    }
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen) {
        std::fprintf(stderr, "maple-screenshot: no screen\n");
        return 1;
    }
    if (oneWindow) {
        bool valid = false;
        const WId window = args[3].toULongLong(&valid, 0);
        const QPixmap shot = valid ? screen->grabWindow(window) : QPixmap();
        if (shot.isNull() || !shot.save(args[1], "PNG")) {
            std::fprintf(stderr, "maple-screenshot: cannot grab window %s into %s\n", qPrintable(args[3]),
                         qPrintable(args[1]));
            return 1;
        }
        return 0;
    }
    QRect area = screen->geometry();
    if (args.size() == 6)
        area = QRect(args[2].toInt(), args[3].toInt(), args[4].toInt(), args[5].toInt());
    const QPixmap shot = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    if (shot.isNull() || !shot.save(args[1], "PNG")) {
        std::fprintf(stderr, "maple-screenshot: cannot write %s\n", qPrintable(args[1]));
        return 1;
    }
    return 0;
}
