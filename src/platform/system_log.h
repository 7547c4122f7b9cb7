#pragma once

#include <QString>

namespace platform {

// Writes one line to standard error, prefixed with the program name; the desktop
// session's journal keeps it.
void systemLog(const QString &message);

} // namespace platform
