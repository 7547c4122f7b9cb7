// maple-screenshot FILE.png [x y width height]: saves what the X11 screen shows (or a
// part of it) as a PNG. Used by the demo and the end-to-end test.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2 && args.size() != 6) {
        std::fprintf(stderr, "usage: maple-screenshot FILE.png [x y width height]\n");
        return 2;
    }
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen) {
        std::fprintf(stderr, "maple-screenshot: no screen\n");
        return 1;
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
