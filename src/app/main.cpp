#include "controller.h"
#include "level_reader.h"
#include "termination_signals.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>

#include <cstdio>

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

// The command line. Arguments are taken byte for byte (as Latin-1), so that a file name
// that is not valid in the locale's encoding reaches --read-level unchanged; the options
// themselves are ASCII. "--" ends the options.
struct CommandLine {
    bool readLevel = false;
    bool smoke = false;
    bool help = false;
    QStringList unknown;
    QList<QByteArray> files;
    QString helpText;
};

// Whether the option was given exactly as written, before any "--": the parser also
// takes "--smoke=1" for "--smoke", which is another argument altogether.
bool givenExactly(const QStringList &arguments, const QString &option)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--"))
            return false;
        if (arguments[i] == option)
            return true;
    }
    return false;
}

CommandLine parseCommandLine(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLatin1(argv[i]);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Shows the recommended MapleStory hunting ground beside the game."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Shows this help."));
    const QCommandLineOption smoke(QStringLiteral("smoke"),
                                   QStringLiteral("Renders the card to mac-card.png, prints one line and exits."));
    const QCommandLineOption readLevel(QStringLiteral("read-level"),
                                       QStringLiteral("Prints the level read from each image FILE, one line each."));
    parser.addOptions({help, smoke, readLevel});
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("Images for --read-level."),
                                 QStringLiteral("[--] [FILE...]"));
    // Unknown options are left to the caller: the desktop program ignores them.
    parser.parse(arguments);

    CommandLine line;
    line.readLevel = parser.isSet(readLevel) && givenExactly(arguments, QStringLiteral("--read-level"));
    line.smoke = parser.isSet(smoke) && givenExactly(arguments, QStringLiteral("--smoke"));
    line.help = parser.isSet(help);
    line.unknown = parser.unknownOptionNames();
    for (const QString &file : parser.positionalArguments())
        line.files << file.toLatin1();
    // Without an application object yet the parser cannot name the program.
    line.helpText = parser.helpText().replace(QStringLiteral("<executable_name>"), QStringLiteral("maple-hunt"));
    return line;
}

} // namespace

int main(int argc, char **argv)
{
    const CommandLine line = parseCommandLine(argc, argv);
    if (line.help) {
        std::fputs(line.helpText.toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (line.readLevel) {
        if (!line.unknown.isEmpty()) {
            std::fprintf(stderr, "maple-hunt: unknown option '%s' (use -- before file names that begin with -)\n",
                         line.unknown.first().toLatin1().constData());
            return 2;
        }
        QCoreApplication app(argc, argv);
        return readLevelsCommand(line.files);
    }

    choosePlatform();
    // Until the event loop has finished start-up, a termination signal ends the program at
    // once: nothing has been changed yet, and start-up may wait on the system.
    TerminationSignals terminationSignals;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("maple-hunt"));
    QApplication::setDesktopFileName(QStringLiteral("maple-hunt"));
    QApplication::setQuitOnLastWindowClosed(false);

    terminationSignals.watch();
    Controller controller;
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &controller, &Controller::shutDown);
    const QStringList arguments = line.smoke ? QStringList{QStringLiteral("--smoke")} : QStringList{};
    QTimer::singleShot(0, &controller, [&controller, &terminationSignals, arguments] {
        controller.start(arguments);
        // From here on a signal asks the running program to quit in order.
        terminationSignals.setStarted();
    });
    return app.exec();
}
