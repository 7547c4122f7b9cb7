#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// What the command line asks for.
enum class Mode { Run, Smoke, ReadLevel, Advise, Toggle, Quit, Help, Version };

// --advise LEVEL [--arcane N] [--authentic N] [--terrain] [--json]: the character to
// advise, with its Forces as the Force dialog takes them.
struct AdviseRequest {
    qint64 level = 0;
    std::optional<qint64> arcane;
    std::optional<qint64> authentic;
    bool terrain = false;
    bool json = false;
};

struct CommandLine {
    Mode mode = Mode::Run;
    // Set when the command line is wrong: what to say before the usage.
    QString error;
    QList<QByteArray> files;
    // With --advise: the character to advise.
    AdviseRequest advice;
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
//
// --advise takes its own few options and nothing else (not Qt's either): a level of the
// game (1 to the top level) in decimal digits, Forces of 0 to 99,999 as the Force dialog
// reads them, each option once. What is wrong with it comes with its own short usage.
CommandLine parseCommandLine(int argc, char **argv);
