// The command line, read without starting the program: what each argument list asks for,
// or what is wrong with it.

#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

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
    struct {
        std::vector<std::string> arguments;
        Mode mode;
        const char *error; // empty: none; else a part of the message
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
        SCOPED_TRACE(shown);
        const CommandLine line = parse(c.arguments);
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
    const CommandLine plain = parse({"--smoke"});
    EXPECT_FALSE(plain.platform.has_value());
    EXPECT_TRUE(plain.display.isEmpty());

    const CommandLine line
        = parse({"-platform", "offscreen", "-display", ":5", "-style", "Fusion", "-reverse", "--smoke"});
    EXPECT_TRUE(line.error.isEmpty()) << line.error.toStdString();
    EXPECT_EQ(line.mode, Mode::Smoke);
    EXPECT_EQ(line.platform, QStringLiteral("offscreen"));
    EXPECT_EQ(line.display, QStringLiteral(":5"));
    for (const char *hidden : {"-platform", "-display", "-style", "-reverse"})
        EXPECT_FALSE(line.helpText.contains(QString::fromLatin1(hidden))) << hidden;
    for (const char *shown : {"--toggle", "--quit", "--smoke", "--read-level", "--version"})
        EXPECT_TRUE(line.helpText.contains(QString::fromLatin1(shown))) << shown;
}
