// The command line, read without starting the program: what each argument list asks for,
// or what is wrong with it.

#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Takes the list by value, since the program name goes in front and argv needs writable
// characters. The pointers are gathered after the insert, which may move the strings. The strings
// end with this call, so the returned CommandLine must hold its own copies of what the tests read
// later.
CommandLine parse(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), "maple-hunt");
    std::vector<char *> argv;
    for (std::string &argument : arguments)
        argv.push_back(argument.data());
    return parseCommandLine(int(argv.size()), argv.data());
}

} // namespace

TEST(CommandLine, EachArgumentListAsksForOneThingOrSaysWhatIsWrong)
{
    // A row with an error is judged by its message alone. The mode and files written there are not
    // compared: the row for --smoke with --read-level says Smoke, but nothing checks it.
    struct {
        std::vector<std::string> arguments;
        Mode mode;
        const char *error; // empty: none; else a part of the message
        // Bytes, not QString: a file name need not be valid UTF-8, and \xff\xfe.png has to come
        // through unchanged.
        QList<QByteArray> files;
    } const cases[] = {
        {{}, Mode::Run, "", {}},
        {{"--smoke"}, Mode::Smoke, "", {}},
        {{"-smoke"}, Mode::Smoke, "", {}},
        {{"--toggle"}, Mode::Toggle, "", {}},
        {{"--quit"}, Mode::Quit, "", {}},
        {{"--help", "--toggle"}, Mode::Help, "", {}},
        {{"-h"}, Mode::Help, "", {}},
        {{"--version"}, Mode::Version, "", {}},
        {{"--read-level", "a.png", "b.jpg"}, Mode::ReadLevel, "", {"a.png", "b.jpg"}},
        {{"--read-level", "--", "-dash.png"}, Mode::ReadLevel, "", {"-dash.png"}},
        {{"--read-level", "\xff\xfe.png"}, Mode::ReadLevel, "", {"\xff\xfe.png"}},
        {{"--smokeX"}, Mode::Run, "unknown option 'smokeX'", {}},
        {{"--read-level", "-dash.png"}, Mode::Run, "use -- before file names", {}},
        {{"--toggle", "--quit"}, Mode::Run, "--toggle and --quit cannot be combined", {}},
        {{"--smoke", "--read-level", "a.png"}, Mode::Smoke, "--smoke and --read-level cannot be combined", {}},
        {{"a.png"}, Mode::Run, "unexpected argument 'a.png'", {"a.png"}},
    };
    for (const auto &c : cases) {
        std::string shown;
        for (const std::string &argument : c.arguments)
            shown += argument + ' ';
        // Names the row by its joined arguments in each failure below.
        SCOPED_TRACE(shown);
        const CommandLine line = parse(c.arguments);
        // Checks both ways: a good list must give no error, and a bad one must give some error.
        EXPECT_EQ(line.error.isEmpty(), std::string(c.error).empty()) << line.error.toStdString();
        EXPECT_TRUE(line.error.contains(QString::fromUtf8(c.error))) << line.error.toStdString();
        if (line.error.isEmpty()) {
            EXPECT_EQ(line.mode, c.mode);
            EXPECT_EQ(line.files, c.files);
        }
        EXPECT_TRUE(line.helpText.contains(QStringLiteral("[--] [FILE...]"))) << "the usage, for what is wrong";
    }
}

// Qt's own options are taken and kept for start-up, never shown in the help.
TEST(CommandLine, QtsOwnOptionsAreTakenAndHidden)
{
    // Without the options the platform is unset and the display empty, so the values checked below
    // can only come from the arguments.
    const CommandLine plain = parse({"--smoke"});
    EXPECT_FALSE(plain.platform.has_value());
    EXPECT_TRUE(plain.display.isEmpty());

    // Three of the options take a value and -reverse takes none. If a value such as offscreen were
    // left over, it would be an unexpected argument and the error would not be empty.
    const CommandLine line
        = parse({"-platform", "offscreen", "-display", ":5", "-style", "Fusion", "-reverse", "--smoke"});
    EXPECT_TRUE(line.error.isEmpty()) << line.error.toStdString();
    EXPECT_EQ(line.mode, Mode::Smoke);
    EXPECT_EQ(line.platform, QStringLiteral("offscreen"));
    EXPECT_EQ(line.display, QStringLiteral(":5"));
    // Searched with a single dash, which also finds the two-dash spelling, since --style contains
    // -style.
    for (const char *hidden : {"-platform", "-display", "-style", "-reverse"})
        EXPECT_FALSE(line.helpText.contains(QString::fromLatin1(hidden))) << hidden;
    for (const char *shown : {"--toggle", "--quit", "--smoke", "--read-level", "--version"})
        EXPECT_TRUE(line.helpText.contains(QString::fromLatin1(shown))) << shown;
}

// --advise reads a level, the Forces and the two switches, with one dash or two.
TEST(CommandLine, AdviseReadsALevelForcesAndTheTwoSwitches)
{
    // The error is asserted first in these tests, so that the numbers of a failed reading are not
    // compared.
    const CommandLine full = parse({"--advise", "264", "--arcane", "1320", "--authentic", "10", "--terrain", "--json"});
    ASSERT_TRUE(full.error.isEmpty()) << full.error.toStdString();
    EXPECT_EQ(full.mode, Mode::Advise);
    EXPECT_EQ(full.advice.level, 264);
    EXPECT_EQ(full.advice.arcane, 1320);
    EXPECT_EQ(full.advice.authentic, 10);
    EXPECT_TRUE(full.advice.terrain);
    EXPECT_TRUE(full.advice.json);

    const CommandLine bare = parse({"--advise", "10"});
    ASSERT_TRUE(bare.error.isEmpty()) << bare.error.toStdString();
    EXPECT_EQ(bare.mode, Mode::Advise);
    EXPECT_FALSE(bare.advice.arcane || bare.advice.authentic || bare.advice.terrain || bare.advice.json);

    // As the Force dialog reads a Force: leading zeros and spaces around are fine.
    const CommandLine typed = parse({"-advise", "240", "-arcane", "000660", "--authentic", " 0 "});
    ASSERT_TRUE(typed.error.isEmpty()) << typed.error.toStdString();
    // Leading zeros do not mean octal: 000660 is 660, where an octal reading would give 432.
    EXPECT_EQ(typed.advice.arcane, 660);
    EXPECT_EQ(typed.advice.authentic, 0);

    // The order is free: --json may come before the --advise it belongs to.
    EXPECT_EQ(parse({"--json", "--advise", "240"}).mode, Mode::Advise);
    // After -- everything is a file name, even a word spelled like an option, so this stays a
    // level reading with one file.
    const CommandLine file = parse({"--read-level", "--", "--advise"});
    EXPECT_EQ(file.mode, Mode::ReadLevel);
    EXPECT_EQ(file.files, QList<QByteArray>{"--advise"});
    // Help wins over --advise, as it does over --toggle.
    EXPECT_EQ(parse({"--help", "--advise", "240"}).mode, Mode::Help);
    for (const char *shown : {"--advise", "--arcane", "--authentic", "--terrain", "--json"})
        EXPECT_TRUE(parse({}).helpText.contains(QString::fromLatin1(shown))) << shown;
}

TEST(CommandLine, AdviseRefusesBadArgumentsAndSaysWhich)
{
    // The ranges are tried one step outside: 0 and 301 for a level of 1 to 300, and 100000 for a
    // Force of 0 to 99999. A sign is refused even where the number would fit, as in +240. The -5
    // after --arcane is taken as its value, not as an option, so the message quotes it.
    const struct {
        std::vector<std::string> arguments;
        const char *says;
    } cases[] = {
        {{"--advise"}, "needs a LEVEL"},
        {{"--advise", "abc"}, "'abc'"},
        {{"--advise", "0"}, "1 to 300"},
        {{"--advise", "301"}, "1 to 300"},
        {{"--advise", "+240"}, "'+240'"},
        {{"--advise", "240", "--arcane"}, "--arcane needs a number"},
        {{"--advise", "240", "--arcane", "-5"}, "'-5'"},
        {{"--advise", "240", "--authentic", "100000"}, "0 to 99999"},
        {{"--advise", "240", "--arcane", "1", "--arcane", "2"}, "given twice"},
        {{"--advise", "240", "--terrain", "--terrain"}, "given twice"},
        {{"--advise", "240", "--advise", "241"}, "given twice"},
        {{"--advise", "240", "--fast"}, "unexpected argument '--fast'"},
        {{"--advise", "240", "250"}, "unexpected argument '250'"},
        {{"--advise", "240", "--smoke"}, "unexpected argument '--smoke'"},
        // Its options mean nothing without it.
        {{"--arcane", "500"}, "--arcane goes with --advise"},
        {{"--smoke", "--terrain"}, "--terrain goes with --advise"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.says);
        const CommandLine line = parse(c.arguments);
        // Only part of the message is compared, so its wording may change around that part. The
        // mode after an error is left unchecked.
        EXPECT_TRUE(line.error.contains(QString::fromUtf8(c.says))) << line.error.toStdString();
    }
    // A failed --advise still carries help text, and it opens with the usage for --advise, not
    // with the general one.
    EXPECT_TRUE(parse({"--advise", "x"}).helpText.startsWith(QStringLiteral("usage: maple-hunt --advise LEVEL")))
        << "its own short usage";
}
