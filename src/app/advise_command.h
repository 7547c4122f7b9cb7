#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// maple-hunt --advise LEVEL [--arcane N] [--authentic N] [--terrain] [--json]: prints what
// the card would advise a character of that level with those Forces (typed in, as the
// Force dialog would take them), without a display: the ground, its region, the Force it
// asks for against the character's, its monsters and their gap, what comes next and the
// Force it still needs, and two alternatives. One line, or one JSON object with --json.

// What the command line asks for.
struct AdviseRequest {
    qint64 level = 0;
    std::optional<qint64> arcane;
    std::optional<qint64> authentic;
    bool terrain = false;
    bool json = false;
};

// Whether the arguments (argv[1] on) ask for --advise.
bool asksForAdvice(const QList<QByteArray> &arguments);

// The request, or nothing with `error` saying what is wrong: a level of the game (1 to
// 300) in decimal digits, Forces of 0 to 99999, each option once, nothing unknown.
std::optional<AdviseRequest> parseAdviseRequest(const QList<QByteArray> &arguments, QString *error);

// Runs the command over the program's resources and prints to standard output. Exit
// status 0; 2 on bad arguments (with the message and the usage on standard error); 1
// when the resources cannot be read.
int adviseCommand(int argc, char **argv);
