#pragma once

#include <QStringList>

// maple-hunt --read-level FILE...: prints "FILE LEVEL" for each image (0 when no level
// is read). Exit status 0, or 2 when a file cannot be read (the others are still read).
int readLevelsCommand(const QStringList &files);
