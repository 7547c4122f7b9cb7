#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// What the command line asks for.
enum class Mode { Run, Smoke, ReadLevel, Toggle, Quit, Help, Version };

struct CommandLine {
    Mode mode = Mode::Run;
    // Set when the command line is wrong: what to say before the usage.
    QString error;
    QList<QByteArray> files;
    // Qt's platform when it is chosen on the command line ("-platform NAME").
    std::optional<QString> platform;
    // The X display named on the command line ("-display NAME"), if any.
    QString display;
    QString helpText;
};

// The command line. Arguments are taken byte for byte (as Latin-1), so that a file name
// that is not valid in the locale's encoding reaches --read-level unchanged; the options
// themselves are ASCII. "--" ends the options. Long options take one dash or two, as
// Qt's own (-platform) do, and Qt's own options are accepted without being shown in the
// help. No application object is needed.
CommandLine parseCommandLine(int argc, char **argv);
