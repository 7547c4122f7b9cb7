/*
 * Turns argv into a CommandLine by one of two routes. The raw arguments are scanned first: an
 * --advise without a help option, both looked for only before "--", goes to a hand-written loop
 * that stops at the first mistake. Everything else goes through a QCommandLineParser filled from
 * Options, whose result is then reduced to one mode, its files, or an error. Nothing here prints
 * or exits: a mistake is only recorded in the result, and both routes fill the help text before
 * judging the arguments, so an error has a usage to go with it.
 */
#include "app/command_line.h"

#include "platform/settings.h"
#include "rules/levels.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>

#include <initializer_list>
#include <utility>
#include <vector>

namespace {

// Qt's own options, which QApplication takes from the command line itself: accepted here,
// not shown in the help.
const QStringList qtValueOptions{QStringLiteral("platform"),     QStringLiteral("platformtheme"),
                                 QStringLiteral("display"),      QStringLiteral("style"),
                                 QStringLiteral("stylesheet"),   QStringLiteral("qwindowgeometry"),
                                 QStringLiteral("qwindowtitle"), QStringLiteral("session")};
// Kept apart from the options above, which consume the next argument: listed there, "-reverse
// --smoke" would swallow --smoke as a value.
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
    // Has no value name, so to the parser it is a plain flag; the screenshots arrive as positional
    // arguments, which is how one call can take several.
    QCommandLineOption readLevel{
        QStringLiteral("read-level"),
        QStringLiteral("Prints the level read from each screenshot FILE (PNG or JPEG; a capture of the game window or "
                       "of the whole screen), one line each, 0 when none is read.")};
    // --advise and its own options, parsed apart (parseAdviseRequest) and named here for
    // the help.
    QCommandLineOption advise{QStringLiteral("advise"),
                              QStringLiteral("Prints what the card would advise a character of LEVEL (1 to %1): the "
                                             "ground, its region, the Force it asks for, its monsters and their gap, "
                                             "what comes next and two alternatives. Needs no display.")
                                  .arg(rules::topLevel),
                              QStringLiteral("LEVEL")};
    QCommandLineOption arcane{QStringLiteral("arcane"),
                              QStringLiteral("With --advise: the character's Arcane Force, 0 to %1 (a Force not given "
                                             "counts as what a character arriving at the level has; none given: the "
                                             "built-in table).")
                                  .arg(platform::ForceText::largest),
                              QStringLiteral("N")};
    QCommandLineOption authentic{
        QStringLiteral("authentic"),
        QStringLiteral("With --advise: the character's Authentic Force, 0 to %1.").arg(platform::ForceText::largest),
        QStringLiteral("N")};
    QCommandLineOption terrain{QStringLiteral("terrain"),
                               QStringLiteral("With --advise: 편한 지형 instead of 경험치 효율.")};
    QCommandLineOption json{QStringLiteral("json"),
                            QStringLiteral("With --advise: one JSON object instead of one line.")};

    // The options that choose what the program does, each with its mode.
    std::vector<std::pair<const QCommandLineOption *, Mode>> modes() const
    {
        // The pointers lead into this object, so the list must not outlive it. Help and version
        // are absent because takeMode answers them before it asks for this list. The order here
        // decides which name comes first when two modes clash.
        return {{&toggle, Mode::Toggle}, {&quit, Mode::Quit}, {&smoke, Mode::Smoke}, {&readLevel, Mode::ReadLevel}};
    }
};

void describe(QCommandLineParser &parser, const Options &options)
{
    // By default the parser reads "-toggle" as a cluster of one-letter options, t, o, g and so on;
    // this makes one dash introduce a whole name, as Qt's own options need.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(QStringLiteral(
        "Reads your MapleStory level from the game window and shows the recommended hunting ground beside it.\n"
        "One maple-hunt runs per session: starting it again shows the running one."));
    parser.addOptions({options.help, options.version, options.toggle, options.quit, options.smoke, options.readLevel,
                       options.advise, options.arcane, options.authentic, options.terrain, options.json});
    for (const QString &name : qtValueOptions) {
        // The value name must not be empty, since it is what makes the option take the next
        // argument. Without it, "-display :0" would leave ":0" among the positional arguments, to
        // be refused as a stray file name.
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
    // Help wins over version, and both return before clashes and stray files are looked at:
    // "--help --quit --toggle" gives the help and no error.
    if (parser.isSet(options.help)) {
        line.mode = Mode::Help;
        return;
    }
    if (parser.isSet(options.version)) {
        line.mode = Mode::Version;
        return;
    }
    // Reached with --advise only beside --help, which comes first.
    for (const QCommandLineOption *own :
         {&options.advise, &options.arcane, &options.authentic, &options.terrain, &options.json}) {
        // The parser accepts these because describe() declares them for the help, so a lone --json
        // has to be refused here; otherwise it would pass as an ordinary run.
        if (parser.isSet(*own)) {
            line.error = QStringLiteral("--%1 goes with --advise LEVEL").arg(own->names().constFirst());
            return;
        }
    }
    std::vector<std::pair<Mode, QString>> modes;
    for (const auto &[option, mode] : options.modes()) {
        // Asks whether an option is set, not how often, so "--quit --quit" counts as one mode.
        // "--smoke --quit" yields two and is reported in the order of modes(), as "--quit and
        // --smoke".
        if (parser.isSet(*option))
            modes.emplace_back(mode, option->names().constLast());
    }
    if (modes.size() > 1) {
        line.error = QStringLiteral("--%1 and --%2 cannot be combined").arg(modes[0].second, modes[1].second);
        return;
    }
    if (!modes.empty())
        line.mode = modes.front().first;
    // Undoes the fromLatin1 in parseCommandLine. Latin-1 maps each of the 256 byte values to the
    // character of the same number, so the file name comes back byte for byte, whatever its
    // encoding.
    for (const QString &file : parser.positionalArguments())
        line.files << file.toLatin1();
    // The mode stays set beside the error: "--quit a.png" leaves Mode::Quit, so the error has to
    // be looked at before the mode. --read-level with no files is no error here.
    if (line.mode != Mode::ReadLevel && !line.files.isEmpty())
        line.error = QStringLiteral("unexpected argument '%1' (file names go with --read-level)")
                         .arg(parser.positionalArguments().constFirst());
}

// The short usage that comes with what is wrong on an --advise command line.
QString adviseUsage()
{
    // Chained arg calls fill the lowest marker left, so the top level must come before the largest
    // Force.
    return QStringLiteral("usage: maple-hunt --advise LEVEL [--arcane N] [--authentic N] [--terrain] [--json]\n"
                          "  LEVEL    the character's level, 1 to %1\n"
                          "  --arcane N, --authentic N\n"
                          "           the character's Forces, 0 to %2 (a Force not given counts as what a\n"
                          "           character arriving at the level has; none given: the built-in table)\n"
                          "  --terrain  편한 지형 instead of 경험치 효율\n"
                          "  --json     one JSON object instead of one line\n")
        .arg(rules::topLevel)
        .arg(platform::ForceText::largest);
}

// An option's name with one dash or two, as "--name" (other arguments as they are).
QByteArray optionName(const QByteArray &argument)
{
    if (argument.startsWith("--") || !argument.startsWith('-'))
        return argument;
    return '-' + argument;
}

// Arguments are compared in their two-dash form, so the names passed in need two dashes as well:
// "-h" is found as "--h". The search ends at "--", since what follows is file names; "--read-level
// -- --advise" therefore stays with the parser.
bool asksFor(const QList<QByteArray> &arguments, std::initializer_list<const char *> names)
{
    for (const QByteArray &argument : arguments) {
        if (argument == "--")
            return false;
        for (const char *name : names) {
            if (optionName(argument) == name)
                return true;
        }
    }
    return false;
}

// A level of the game in plain decimal digits, 1 to the top level.
std::optional<qint64> levelFromText(const QByteArray &text)
{
    // Six digits cannot overflow the conversion below, and the digit check keeps out signs, which
    // toLongLong would accept. Leading zeros count towards the length: "050" is 50, while
    // "0000050" is refused.
    if (text.isEmpty() || text.size() > 6)
        return std::nullopt;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    const qint64 level = text.toLongLong();
    return level >= 1 && level <= rules::topLevel ? std::optional(level) : std::nullopt;
}

// The --advise command line (argv[1] on), or what is wrong with it.
void takeAdvice(const QList<QByteArray> &arguments, CommandLine &line)
{
    line.mode = Mode::Advise;
    line.helpText = adviseUsage();
    AdviseRequest &request = line.advice;
    bool levelGiven = false;
    bool terrainGiven = false;
    bool jsonGiven = false;
    // Each use returns at once, so only the first mistake is reported. What was read before it
    // stays in the request.
    const auto fail = [&line](const QString &why) { line.error = why; };
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QByteArray name = optionName(arguments[i]);
        const QString shown = QString::fromLatin1(arguments[i]);
        if (name == "--advise") {
            if (levelGiven)
                return fail(QStringLiteral("--advise given twice"));
            if (i + 1 >= arguments.size())
                return fail(QStringLiteral("--advise needs a LEVEL"));
            // Stepping i here consumes the value, so the loop goes on behind it: in "--advise 50
            // --json" the level is read at index 1 and the next round starts at 2. Whatever
            // follows is taken as the level, so "--advise --json" fails with '--json' as the bad
            // level.
            const std::optional<qint64> level = levelFromText(arguments[++i]);
            // The typed text is put in last, because a later arg call would also fill a marker
            // such as %2 inside it.
            if (!level)
                return fail(QStringLiteral("the level must be a level of the game, 1 to %1, in digits, not '%2'")
                                .arg(rules::topLevel)
                                .arg(QString::fromLatin1(arguments[i])));
            request.level = *level;
            levelGiven = true;
        } else if (name == "--arcane" || name == "--authentic") {
            // Both Forces share this branch, and the filled optional itself marks the option as
            // given, so no separate flag is needed.
            std::optional<qint64> &force = name == "--arcane" ? request.arcane : request.authentic;
            if (force)
                return fail(QStringLiteral("%1 given twice").arg(shown));
            if (i + 1 >= arguments.size())
                return fail(QStringLiteral("%1 needs a number").arg(shown));
            // The rule the Force dialog and the settings file read a typed Force by.
            force = platform::forceFromText(QString::fromLatin1(arguments[++i])).value;
            if (!force)
                return fail(QStringLiteral("%1 must be a whole number from 0 to %2, not '%3'")
                                .arg(shown)
                                .arg(platform::ForceText::largest)
                                .arg(QString::fromLatin1(arguments[i])));
        } else if (name == "--terrain") {
            if (terrainGiven)
                return fail(QStringLiteral("--terrain given twice"));
            terrainGiven = request.terrain = true;
        } else if (name == "--json") {
            if (jsonGiven)
                return fail(QStringLiteral("--json given twice"));
            jsonGiven = request.json = true;
        } else {
            // Also catches a second bare number, "--" and Qt's own options such as -platform.
            return fail(QStringLiteral("unexpected argument '%1'").arg(shown));
        }
    }
    if (!levelGiven)
        fail(QStringLiteral("--advise needs a LEVEL"));
}

} // namespace

CommandLine parseCommandLine(int argc, char **argv)
{
    QList<QByteArray> given;
    for (int i = 1; i < argc; ++i)
        given << QByteArray(argv[i]);
    // --advise reads its own options; beside --help, the help comes first.
    if (asksFor(given, {"--advise"}) && !asksFor(given, {"--help", "--h"})) {
        CommandLine line;
        takeAdvice(given, line);
        return line;
    }

    // Unlike the list above, this one starts at argv[0]: the parser takes the first entry for the
    // program's name and skips it, so without it the first real argument would be lost.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLatin1(argv[i]);
    const Options options;
    QCommandLineParser parser;
    describe(parser, options);

    CommandLine line;
    // Without an application object yet the parser cannot name the program.
    line.helpText = parser.helpText().replace(QStringLiteral("<executable_name>"), QStringLiteral("maple-hunt"));
    // Unlike process(), parse() neither prints nor ends the program, and it needs no application
    // object.
    if (!parser.parse(arguments)) {
        // Empty when the mistake is of another kind, such as "-display" at the end without its
        // value; the parser's own text then explains it.
        const QStringList unknown = parser.unknownOptionNames();
        line.error
            = unknown.isEmpty() ? parser.errorText() : QStringLiteral("unknown option '%1'").arg(unknown.first());
        // A screenshot named "-a.png" is read as an option; "--read-level -- -a.png" gets it
        // through.
        if (parser.isSet(options.readLevel) && !unknown.isEmpty())
            line.error += QStringLiteral(" (use -- before file names that begin with -)");
        return line;
    }
    // Read before takeMode, which may return early, so the platform and the display are there for
    // every mode. An unnamed platform leaves the optional empty, an unnamed display an empty
    // string; of a repeated option the last value counts.
    if (parser.isSet(QStringLiteral("platform")))
        line.platform = parser.value(QStringLiteral("platform"));
    line.display = parser.value(QStringLiteral("display"));
    takeMode(parser, options, line);
    return line;
}
