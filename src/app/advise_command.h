#pragma once

#include "app/command_line.h"

// maple-hunt --advise LEVEL [--arcane N] [--authentic N] [--terrain] [--json]: prints what
// the card would advise a character of that level with those Forces (typed in, as the
// Force dialog would take them), without a display: the ground, its region, the Force it
// asks for against the character's, its monsters and their gap, what comes next and the
// Force it still needs, and two alternatives. One line, or one JSON object with --json.
//
// Runs over the program's resources and prints to standard output. Exit status 0; 1 when
// the resources cannot be read (the command line itself is checked by parseCommandLine).
int adviseCommand(const AdviseRequest &request, int argc, char **argv);
