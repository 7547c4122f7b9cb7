#include "app/advise_command.h"
#include "app/command_line.h"
#include "app/controller.h"
#include "app/level_reader.h"
#include "platform/app_settings.h"
#include "platform/build_info/build_info.h"
#include "platform/desktop_backend.h"
#include "platform/process_limits.h"
#include "platform/single_instance.h"
#include "platform/termination_signals.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <optional>

using platform::AppSettings;
using platform::SingleInstance;
using platform::TerminationSignals;

namespace {

void print(std::FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

// What a later start says once the running instance took its request: a plain start
// says where the display went; --toggle and --quit, meant for shortcuts, say nothing.
void reportHandOver(SingleInstance::Request request)
{
    if (request == SingleInstance::Request::Show)
        print(stderr, QStringLiteral("maple-hunt: already running; brought its display to the front\n"));
}

SingleInstance::Request requestOf(Mode mode)
{
    switch (mode) {
    case Mode::Quit:
        return SingleInstance::Request::Quit;
    case Mode::Toggle:
        return SingleInstance::Request::Toggle;
    default:
        break;
    }
    return SingleInstance::Request::Show;
}

// Hands `request` to the running instance, if any. Returns the exit status when the
// process is done (handed over, or failed), nothing when no instance runs.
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
    if (const std::optional<int> status = handOverOnly(instance, requestOf(mode)))
        return *status;
    if (mode == Mode::Quit) {
        print(stderr, QStringLiteral("maple-hunt: no maple-hunt runs in this session\n"));
        return 1;
    }
    print(stderr,
          QStringLiteral("maple-hunt: the display needs an X11 or XWayland session, and neither DISPLAY nor "
                         "WAYLAND_DISPLAY is set (--smoke, --read-level and --advise work without one)\n"));
    return 1;
}

// What the command line answers by itself: what is wrong with it, the help, the version.
std::optional<int> answerFromTheCommandLine(const CommandLine &line)
{
    if (!line.error.isEmpty()) {
        print(stderr, QStringLiteral("maple-hunt: %1\n\n%2").arg(line.error, line.helpText));
        return 2;
    }
    if (line.mode == Mode::Help) {
        print(stdout, line.helpText);
        return 0;
    }
    if (line.mode == Mode::Version) {
        print(stdout, QStringLiteral("maple-hunt %1\n").arg(QLatin1String(BuildInfo::version)));
        return 0;
    }
    return std::nullopt;
}

// What needs no display: --read-level, and the requests to a running instance where
// there is no display. The exit status, or nothing when the display is to be started;
// Qt's platform is chosen by then.
std::optional<int> answerWithoutDisplay(const CommandLine &line, int argc, char **argv)
{
    switch (line.mode) {
    case Mode::Help:
    case Mode::Version:
        break;
    case Mode::ReadLevel: {
        QCoreApplication app(argc, argv);
        return readLevelsCommand(line.files);
    }
    case Mode::Advise:
        return adviseCommand(line.advice, argc, argv);
    case Mode::Smoke:
        // The card is drawn offscreen when there is no display.
        if (!platform::chooseQtPlatform(line.platform.has_value()))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        return std::nullopt;
    case Mode::Run:
    case Mode::Toggle:
    case Mode::Quit:
        if (!platform::chooseQtPlatform(line.platform.has_value()))
            return runHeadlessCommand(argc, argv, line.mode);
        return std::nullopt;
    }
    return std::nullopt;
}

void nameApplication()
{
    QApplication::setApplicationName(QStringLiteral("maple-hunt"));
    QApplication::setApplicationVersion(QLatin1String(BuildInfo::version));
    QApplication::setDesktopFileName(QStringLiteral("maple-hunt"));
    QApplication::setQuitOnLastWindowClosed(false);
}

// One instance per session: a later start hands over (a plain start shows the display,
// --toggle toggles it, --quit ends the program) and ends. Smoke mode stands apart from
// the running instance. The exit status when this process is done, nothing when it is
// the instance now.
std::optional<int> becomeTheInstance(SingleInstance &instance, Mode mode)
{
    if (mode == Mode::Smoke)
        return std::nullopt;
    if (mode == Mode::Quit) {
        if (const std::optional<int> status = handOverOnly(instance, SingleInstance::Request::Quit))
            return *status;
        print(stderr, QStringLiteral("maple-hunt: no maple-hunt runs in this session\n"));
        return 1;
    }
    const SingleInstance::Request request = requestOf(mode);
    switch (instance.claim(request)) {
    case SingleInstance::Outcome::First:
        if (!instance.warning().isEmpty())
            print(stderr, QStringLiteral("maple-hunt: %1\n").arg(instance.warning()));
        return std::nullopt;
    case SingleInstance::Outcome::HandedOver:
        reportHandOver(request);
        return 0;
    case SingleInstance::Outcome::NotRunning:
    case SingleInstance::Outcome::Failed:
        print(stderr, QStringLiteral("maple-hunt: %1\n").arg(instance.error()));
        break;
    }
    return 1;
}

// The display (or smoke mode): the application, the instance, the settings and the
// controller, until the event loop ends.
int runDisplay(const CommandLine &line, int argc, char **argv)
{
    // Until the event loop has finished start-up, a termination signal ends the program at
    // once: nothing has been changed yet, and start-up may wait on the system.
    TerminationSignals terminationSignals;
    if (const std::optional<QString> failure = platform::unreachableXServer(line.platform, line.display)) {
        print(stderr, QStringLiteral("maple-hunt: %1\n").arg(*failure));
        return 1;
    }
    QApplication app(argc, argv);
    nameApplication();
    SingleInstance instance;
    if (const std::optional<int> status = becomeTheInstance(instance, line.mode))
        return *status;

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

} // namespace

int main(int argc, char **argv)
{
    const CommandLine line = parseCommandLine(argc, argv);
    if (const std::optional<int> status = answerFromTheCommandLine(line))
        return *status;
    // Before anything opens a descriptor it might not get.
    if (const std::optional<QString> problem = platform::ensureDescriptors()) {
        print(stderr, QStringLiteral("maple-hunt: %1\n").arg(*problem));
        return 1;
    }
    if (const std::optional<int> status = answerWithoutDisplay(line, argc, argv))
        return *status;
    return runDisplay(line, argc, argv);
}
