#include "app/command_line.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>

#include <utility>
#include <vector>

namespace {

// Qt's own options, which QApplication takes from the command line itself: accepted here,
// not shown in the help.
const QStringList qtValueOptions{QStringLiteral("platform"),     QStringLiteral("platformtheme"),
                                 QStringLiteral("display"),      QStringLiteral("style"),
                                 QStringLiteral("stylesheet"),   QStringLiteral("qwindowgeometry"),
                                 QStringLiteral("qwindowtitle"), QStringLiteral("session")};
const QStringList qtFlagOptions{QStringLiteral("reverse"), QStringLiteral("sync")};

// The program's own options.
struct Options {
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")},
                            QStringLiteral("Shows this help and exits.")};
    QCommandLineOption version{QStringLiteral("version"), QStringLiteral("Shows the version and exits.")};
    QCommandLineOption toggle{QStringLiteral("toggle"),
                              QStringLiteral("Hides or shows the display of the running maple-hunt (starts it when "
                                             "none runs). Bind it to a key in the desktop's keyboard settings "
                                             "where the hotkey cannot be had.")};
    QCommandLineOption quit{QStringLiteral("quit"), QStringLiteral("Ends the running maple-hunt.")};
    QCommandLineOption smoke{QStringLiteral("smoke"),
                             QStringLiteral("Renders the card to card.png, prints one line and exits.")};
    QCommandLineOption readLevel{
        QStringLiteral("read-level"),
        QStringLiteral("Prints the level read from each screenshot FILE (PNG or JPEG; a capture of the game window or "
                       "of the whole screen), one line each, 0 when none is read.")};

    // The options that choose what the program does, each with its mode.
    std::vector<std::pair<const QCommandLineOption *, Mode>> modes() const
    {
        return {{&toggle, Mode::Toggle}, {&quit, Mode::Quit}, {&smoke, Mode::Smoke}, {&readLevel, Mode::ReadLevel}};
    }
};

void describe(QCommandLineParser &parser, const Options &options)
{
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(QStringLiteral(
        "Reads your MapleStory level from the game window and shows the recommended hunting ground beside it.\n"
        "One maple-hunt runs per session: starting it again shows the running one."));
    parser.addOptions({options.help, options.version, options.toggle, options.quit, options.smoke, options.readLevel});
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
}

// What the parser makes of the arguments it took: the mode (one at most), its files, or
// what is wrong.
void takeMode(const QCommandLineParser &parser, const Options &options, CommandLine &line)
{
    if (parser.isSet(options.help)) {
        line.mode = Mode::Help;
        return;
    }
    if (parser.isSet(options.version)) {
        line.mode = Mode::Version;
        return;
    }
    std::vector<std::pair<Mode, QString>> modes;
    for (const auto &[option, mode] : options.modes()) {
        if (parser.isSet(*option))
            modes.emplace_back(mode, option->names().constLast());
    }
    if (modes.size() > 1) {
        line.error = QStringLiteral("--%1 and --%2 cannot be combined").arg(modes[0].second, modes[1].second);
        return;
    }
    if (!modes.empty())
        line.mode = modes.front().first;
    for (const QString &file : parser.positionalArguments())
        line.files << file.toLatin1();
    if (line.mode != Mode::ReadLevel && !line.files.isEmpty())
        line.error = QStringLiteral("unexpected argument '%1' (file names go with --read-level)")
                         .arg(parser.positionalArguments().constFirst());
}

} // namespace

CommandLine parseCommandLine(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLatin1(argv[i]);
    const Options options;
    QCommandLineParser parser;
    describe(parser, options);

    CommandLine line;
    // Without an application object yet the parser cannot name the program.
    line.helpText = parser.helpText().replace(QStringLiteral("<executable_name>"), QStringLiteral("maple-hunt"));
    if (!parser.parse(arguments)) {
        const QStringList unknown = parser.unknownOptionNames();
        line.error
            = unknown.isEmpty() ? parser.errorText() : QStringLiteral("unknown option '%1'").arg(unknown.first());
        if (parser.isSet(options.readLevel) && !unknown.isEmpty())
            line.error += QStringLiteral(" (use -- before file names that begin with -)");
        return line;
    }
    if (parser.isSet(QStringLiteral("platform")))
        line.platform = parser.value(QStringLiteral("platform"));
    line.display = parser.value(QStringLiteral("display"));
    takeMode(parser, options, line);
    return line;
}
