#include "app/controller.h"
#include "app/level_reader.h"
#include "platform/app_settings.h"
#include "platform/build_info/build_info.h"
#include "platform/single_instance.h"
#include "platform/termination_signals.h"
#include "platform/xcb/xcb_helpers.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>

#include <cstdio>
#include <optional>

using platform::AppSettings;
using platform::SingleInstance;
using platform::TerminationSignals;

namespace {

// What the command line asks for.
enum class Mode { Run, Smoke, ReadLevel, Toggle, Quit, Help, Version };

struct CommandLine {
    Mode mode = Mode::Run;
    // Set when the command line is wrong: what to say before the usage.
    QString error;
    QList<QByteArray> files;
    // Whether Qt's platform is chosen on the command line ("-platform NAME").
    bool platformGiven = false;
    QString platform;
    // The X display named on the command line ("-display NAME"), if any.
    QString display;
    QString helpText;
};

// Qt's own options, which QApplication takes from the command line itself: accepted here,
// not shown in the help.
const QStringList qtValueOptions{QStringLiteral("platform"),     QStringLiteral("platformtheme"),
                                 QStringLiteral("display"),      QStringLiteral("style"),
                                 QStringLiteral("stylesheet"),   QStringLiteral("qwindowgeometry"),
                                 QStringLiteral("qwindowtitle"), QStringLiteral("session")};
const QStringList qtFlagOptions{QStringLiteral("reverse"), QStringLiteral("sync")};

// The command line. Arguments are taken byte for byte (as Latin-1), so that a file name
// that is not valid in the locale's encoding reaches --read-level unchanged; the options
// themselves are ASCII. "--" ends the options. Long options take one dash or two, as
// Qt's own (-platform) do.
CommandLine parseCommandLine(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLatin1(argv[i]);
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(QStringLiteral(
        "Reads your MapleStory level from the game window and shows the recommended hunting ground beside it.\n"
        "One maple-hunt runs per session: starting it again shows the running one."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Shows this help and exits."));
    const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("Shows the version and exits."));
    const QCommandLineOption toggle(
        QStringLiteral("toggle"),
        QStringLiteral("Hides or shows the display of the running maple-hunt (starts it when "
                       "none runs). Bind it to a key in the desktop's keyboard settings "
                       "where the hotkey cannot be had."));
    const QCommandLineOption quit(QStringLiteral("quit"), QStringLiteral("Ends the running maple-hunt."));
    const QCommandLineOption smoke(QStringLiteral("smoke"),
                                   QStringLiteral("Renders the card to card.png, prints one line and exits."));
    const QCommandLineOption readLevel(
        QStringLiteral("read-level"),
        QStringLiteral("Prints the level read from each screenshot FILE (PNG or JPEG; a capture of the game window or "
                       "of the whole screen), one line each, 0 when none is read."));
    parser.addOptions({help, version, toggle, quit, smoke, readLevel});
    for (const QString &name : qtValueOptions) {
        QCommandLineOption option(name, QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const QString &name : qtFlagOptions) {
        QCommandLineOption option(name);
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("Screenshots for --read-level."),
                                 QStringLiteral("[--] [FILE...]"));

    CommandLine line;
    // Without an application object yet the parser cannot name the program.
    line.helpText = parser.helpText().replace(QStringLiteral("<executable_name>"), QStringLiteral("maple-hunt"));
    if (!parser.parse(arguments)) {
        const QStringList unknown = parser.unknownOptionNames();
        line.error
            = unknown.isEmpty() ? parser.errorText() : QStringLiteral("unknown option '%1'").arg(unknown.first());
        if (parser.isSet(readLevel) && !unknown.isEmpty())
            line.error += QStringLiteral(" (use -- before file names that begin with -)");
        return line;
    }
    line.platformGiven = parser.isSet(QStringLiteral("platform"));
    line.platform = parser.value(QStringLiteral("platform"));
    line.display = parser.value(QStringLiteral("display"));

    if (parser.isSet(help)) {
        line.mode = Mode::Help;
        return line;
    }
    if (parser.isSet(version)) {
        line.mode = Mode::Version;
        return line;
    }
    std::vector<std::pair<Mode, QString>> modes;
    for (const auto &[option, mode] : {std::pair{&toggle, Mode::Toggle}, std::pair{&quit, Mode::Quit},
                                       std::pair{&smoke, Mode::Smoke}, std::pair{&readLevel, Mode::ReadLevel}}) {
        if (parser.isSet(*option))
            modes.emplace_back(mode, option->names().constLast());
    }
    if (modes.size() > 1) {
        line.error = QStringLiteral("--%1 and --%2 cannot be combined").arg(modes[0].second, modes[1].second);
        return line;
    }
    if (!modes.empty())
        line.mode = modes.front().first;
    for (const QString &file : parser.positionalArguments())
        line.files << file.toLatin1();
    if (line.mode != Mode::ReadLevel && !line.files.isEmpty())
        line.error = QStringLiteral("unexpected argument '%1' (file names go with --read-level)")
                         .arg(parser.positionalArguments().constFirst());
    return line;
}

void print(std::FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

// Chooses the platform Qt draws on, unless the user did (QT_QPA_PLATFORM or -platform).
// The program reads other windows through X11: X11 where there is a display (XWayland
// counts), Wayland where there is only that (the display then tells that reading the
// game needs X11). Returns false when there is no display at all.
bool choosePlatform(bool platformGiven)
{
    if (platformGiven || !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return true;
    if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        return true;
    }
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "wayland");
        return true;
    }
    return false;
}

// Qt ends the process with an abort when its X server cannot be reached. Where Qt is to
// draw on X11, a connection is tried first: the reason it fails, or nothing.
std::optional<QString> unreachableXServer(const CommandLine &line)
{
    const QString platform = line.platformGiven ? line.platform : QString::fromLocal8Bit(qgetenv("QT_QPA_PLATFORM"));
    if (platform != QLatin1String("xcb"))
        return std::nullopt;
    const QByteArray display = line.display.isEmpty() ? qgetenv("DISPLAY") : line.display.toLocal8Bit();
    const xcb::Connection connection(xcb_connect(display.isEmpty() ? nullptr : display.constData(), nullptr));
    if (!xcb_connection_has_error(connection.get()))
        return std::nullopt;
    return QStringLiteral("cannot connect to the X server of display %1 (DISPLAY); is it running?")
        .arg(AppSettings::quoted(QString::fromLocal8Bit(display)));
}

// Hands `request` to the running instance, if any. Returns the exit status when the
// process is done (handed over, or failed), nothing when no instance runs.
// What a later start says once the running instance took its request: a plain start
// says where the display went; --toggle and --quit, meant for shortcuts, say nothing.
void reportHandOver(SingleInstance::Request request)
{
    if (request == SingleInstance::Request::Show)
        print(stderr, QStringLiteral("maple-hunt: already running; brought its display to the front\n"));
}

std::optional<int> handOverOnly(SingleInstance &instance, SingleInstance::Request request)
{
    switch (instance.handOver(request)) {
    case SingleInstance::Outcome::HandedOver:
        reportHandOver(request);
        return 0;
    case SingleInstance::Outcome::Failed:
        print(stderr, QStringLiteral("maple-hunt: %1\n").arg(instance.error()));
        return 1;
    case SingleInstance::Outcome::First:
    case SingleInstance::Outcome::NotRunning:
        break;
    }
    return std::nullopt;
}

int runHeadlessCommand(int argc, char **argv, Mode mode)
{
    QCoreApplication app(argc, argv);
    SingleInstance instance;
    const SingleInstance::Request request = mode == Mode::Quit ? SingleInstance::Request::Quit
        : mode == Mode::Toggle                                 ? SingleInstance::Request::Toggle
                                                               : SingleInstance::Request::Show;
    if (const std::optional<int> status = handOverOnly(instance, request))
        return *status;
    if (mode == Mode::Quit) {
        print(stderr, QStringLiteral("maple-hunt: no maple-hunt runs in this session\n"));
        return 1;
    }
    print(stderr,
          QStringLiteral("maple-hunt: the display needs an X11 or XWayland session, and neither DISPLAY nor "
                         "WAYLAND_DISPLAY is set (--smoke and --read-level work without one)\n"));
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    const CommandLine line = parseCommandLine(argc, argv);
    if (!line.error.isEmpty()) {
        print(stderr, QStringLiteral("maple-hunt: %1\n\n%2").arg(line.error, line.helpText));
        return 2;
    }
    switch (line.mode) {
    case Mode::Help:
        print(stdout, line.helpText);
        return 0;
    case Mode::Version:
        print(stdout, QStringLiteral("maple-hunt %1\n").arg(QLatin1String(BuildInfo::version)));
        return 0;
    case Mode::ReadLevel: {
        QCoreApplication app(argc, argv);
        return readLevelsCommand(line.files);
    }
    case Mode::Smoke:
        // The card is drawn offscreen when there is no display.
        if (!choosePlatform(line.platformGiven))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        break;
    case Mode::Run:
    case Mode::Toggle:
    case Mode::Quit:
        if (!choosePlatform(line.platformGiven))
            return runHeadlessCommand(argc, argv, line.mode);
        break;
    }

    // Until the event loop has finished start-up, a termination signal ends the program at
    // once: nothing has been changed yet, and start-up may wait on the system.
    TerminationSignals terminationSignals;
    if (const std::optional<QString> failure = unreachableXServer(line)) {
        print(stderr, QStringLiteral("maple-hunt: %1\n").arg(*failure));
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("maple-hunt"));
    QApplication::setApplicationVersion(QLatin1String(BuildInfo::version));
    QApplication::setDesktopFileName(QStringLiteral("maple-hunt"));
    QApplication::setQuitOnLastWindowClosed(false);

    // One instance per session: a later start hands over (a plain start shows the
    // display, --toggle toggles it, --quit ends the program) and ends. Smoke mode stands
    // apart from the running instance.
    SingleInstance instance;
    if (line.mode == Mode::Quit) {
        if (const std::optional<int> status = handOverOnly(instance, SingleInstance::Request::Quit))
            return *status;
        print(stderr, QStringLiteral("maple-hunt: no maple-hunt runs in this session\n"));
        return 1;
    }
    if (line.mode != Mode::Smoke) {
        const SingleInstance::Request request
            = line.mode == Mode::Toggle ? SingleInstance::Request::Toggle : SingleInstance::Request::Show;
        switch (instance.claim(request)) {
        case SingleInstance::Outcome::First:
            if (!instance.warning().isEmpty())
                print(stderr, QStringLiteral("maple-hunt: %1\n").arg(instance.warning()));
            break;
        case SingleInstance::Outcome::HandedOver:
            reportHandOver(request);
            return 0;
        case SingleInstance::Outcome::NotRunning:
        case SingleInstance::Outcome::Failed:
            print(stderr, QStringLiteral("maple-hunt: %1\n").arg(instance.error()));
            return 1;
        }
    }

    terminationSignals.watch();
    // The program's settings, for the life of the process.
    AppSettings settings(AppSettings::standardPath());
    Controller controller(settings, ControllerServices::desktop(settings));
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &controller, &Controller::shutDown);
    QObject::connect(&instance, &SingleInstance::requested, &controller, &Controller::answer);
    const Controller::StartMode startMode
        = line.mode == Mode::Smoke ? Controller::StartMode::Smoke : Controller::StartMode::Display;
    QTimer::singleShot(0, &controller, [&controller, &terminationSignals, startMode] {
        controller.start(startMode);
        // From here on a signal asks the running program to quit in order.
        terminationSignals.setStarted();
    });
    return app.exec();
}
