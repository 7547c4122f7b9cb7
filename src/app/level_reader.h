#pragma once

#include <QByteArray>
#include <QList>

// maple-hunt --read-level FILE...: prints "FILE LEVEL" for each image (0 when no level
// is read), the image being a capture of the game window or a screenshot of the whole
// screen with the game anywhere on it. File names are the bytes the system gave, whatever their encoding; in the
// printed name, control characters and backslashes are escaped (\n, \t, \xNN, \\) so that
// one line is always one file. Only regular files are read. Exit status 0, or 2 when a
// file cannot be read (the others are still read).
int readLevelsCommand(const QList<QByteArray> &files);

// A file name as it is printed: its bytes, with control characters and backslashes
// escaped.
QByteArray printableName(const QByteArray &name);
