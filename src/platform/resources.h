#pragma once

#include <QString>

#include <optional>

namespace platform {

// The program's resource directory (Offline.tsv, Grounds.tsv and the two font files).
// Looked up, in this order: the directory named by MAPLE_HUNT_RESOURCES; "resources"
// beside the executable (the build tree); the install prefix's share/maple-hunt.
namespace Resources {

// The directory in use, or nothing when none of the candidates exists.
std::optional<QString> directory();

// The location of resource name.extension, or nothing when the file does not exist.
std::optional<QString> locate(const QString &name, const QString &extension);

} // namespace Resources

} // namespace platform
