// maple-standin: a stand-in for the game's window, for tests, benchmarks and manual
// trials of the level reader.
//
//   maple-standin [--level N] [--scale S] [--size WxH] [--title T] [--class C]
//
// The window shows the level display at level N (default 275) drawn at S pixels per
// frame unit (default 1). While it runs, each line written to its standard input
// that holds a number shows that level; SIGUSR1 raises the level by one and SIGUSR2
// lowers it by one. After every change it prints "level N" on its standard output.

#include "game_window.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QRegularExpression>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int number)
{
    const int saved = errno;
    const char byte = number == SIGUSR1 ? '+' : '-';
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

void announce(std::int64_t level)
{
    std::printf("level %lld\n", static_cast<long long>(level));
    std::fflush(stdout);
}

[[noreturn]] void usageError(const QString &message)
{
    std::fprintf(stderr, "maple-standin: %s\n", qPrintable(message));
    std::exit(2);
}

// What the command line asks of the window.
struct WindowOptions {
    qint64 level = 275;
    double scale = 1;
    int width = 1280;
    int height = 720;
    QString title;
    QString className;
};

// The options of the command line; a value out of range ends the program with status 2.
WindowOptions parseOptions(const QApplication &app)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A stand-in game window showing the level display."));
    parser.addHelpOption();
    const QCommandLineOption levelOption(QStringLiteral("level"), QStringLiteral("The level shown (default 275)."),
                                         QStringLiteral("N"), QStringLiteral("275"));
    const QCommandLineOption scaleOption(QStringLiteral("scale"),
                                         QStringLiteral("Pixels per unit of the level display (default 1)."),
                                         QStringLiteral("S"), QStringLiteral("1"));
    const QCommandLineOption sizeOption(QStringLiteral("size"), QStringLiteral("Window size (default 1280x720)."),
                                        QStringLiteral("WxH"), QStringLiteral("1280x720"));
    const QCommandLineOption titleOption(QStringLiteral("title"), QStringLiteral("Window title (default MapleStory)."),
                                         QStringLiteral("T"), QStringLiteral("MapleStory"));
    const QCommandLineOption classOption(QStringLiteral("class"),
                                         QStringLiteral("Application name, the WM_CLASS class (default MapleStory)."),
                                         QStringLiteral("C"), QStringLiteral("MapleStory"));
    parser.addOptions({levelOption, scaleOption, sizeOption, titleOption, classOption});
    parser.process(app);

    WindowOptions options;
    bool ok = false;
    options.level = parser.value(levelOption).toLongLong(&ok);
    if (!ok)
        usageError(QStringLiteral("--level needs a whole number"));
    options.scale = parser.value(scaleOption).toDouble(&ok);
    if (!ok || !(options.scale > 0) || options.scale > 16)
        usageError(QStringLiteral("--scale needs a number above 0 and at most 16"));
    const auto size = QRegularExpression(QStringLiteral("^(\\d{1,5})x(\\d{1,5})$")).match(parser.value(sizeOption));
    options.width = size.captured(1).toInt();
    options.height = size.captured(2).toInt();
    if (!size.hasMatch() || options.width < 1 || options.height < 1)
        usageError(QStringLiteral("--size needs WIDTHxHEIGHT, e.g. 1280x720"));
    options.title = parser.value(titleOption);
    options.className = parser.value(classOption);
    return options;
}

// New levels from standard input, one number per line, for as long as the notifier lives.
std::unique_ptr<QSocketNotifier> readLevelsFromInput(GameWindow &window)
{
    auto input = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(input.get(), &QSocketNotifier::activated, &window,
                     [&window, notifier = input.get(), pending = QByteArray()]() mutable {
                         char buffer[256];
                         const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
                         if (n <= 0) {
                             notifier->setEnabled(false); // closed: the level stays as it is
                             return;
                         }
                         pending.append(buffer, n);
                         qsizetype end;
                         while ((end = pending.indexOf('\n')) >= 0) {
                             const QByteArray line = pending.left(end).trimmed();
                             pending.remove(0, end + 1);
                             bool isNumber = false;
                             const qint64 next = line.toLongLong(&isNumber);
                             if (!isNumber) {
                                 if (!line.isEmpty())
                                     std::fprintf(stderr, "maple-standin: not a level: %s\n", line.constData());
                                 continue;
                             }
                             window.setLevel(next);
                             announce(window.level());
                         }
                     });
    return input;
}

// SIGUSR1 / SIGUSR2 step the level, through a pipe into the event loop; nothing when the
// pipe cannot be made.
std::unique_ptr<QSocketNotifier> stepLevelsOnSignals(GameWindow &window)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return nullptr;
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGUSR1, &action, nullptr);
    ::sigaction(SIGUSR2, &action, nullptr);
    auto stepper = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(stepper.get(), &QSocketNotifier::activated, &window, [&window] {
        char steps[64];
        const ssize_t n = ::read(signalPipe[0], steps, sizeof steps);
        for (ssize_t i = 0; i < n; ++i)
            window.setLevel(window.level() + (steps[i] == '+' ? 1 : -1));
        if (n > 0)
            announce(window.level());
    });
    return stepper;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const WindowOptions options = parseOptions(app);

    // The application name becomes the class part of WM_CLASS; it must be set before
    // the first window exists.
    QApplication::setApplicationName(options.className);

    GameWindow window(options.level, options.scale);
    window.setWindowTitle(options.title);
    window.resize(options.width, options.height);
    const std::unique_ptr<QSocketNotifier> input = readLevelsFromInput(window);
    const std::unique_ptr<QSocketNotifier> stepper = stepLevelsOnSignals(window);

    window.show();
    announce(window.level());
    return app.exec();
}
