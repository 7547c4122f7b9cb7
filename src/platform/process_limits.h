#pragma once

#include <QString>

#include <optional>

namespace platform {

// The file descriptors the program needs open at once, with room to spare: its own
// connections to the X server (Qt's, the capture's, the hotkey's), the event loop's
// wake-ups, the bus, the single instance's socket and its clients, a look-up's sockets,
// the settings file being written, fonts and the table while they are read. About 20 are
// open while it runs idle.
inline constexpr int descriptorsNeeded = 64;

// Makes sure the process may open `needed` file descriptors: a lower soft limit is raised
// where the hard limit allows. Nothing when enough may be open now; else the one line
// that says so, for the program to end with before anything fails on a descriptor it
// cannot get (GLib aborts, a table that cannot be opened looks missing).
std::optional<QString> ensureDescriptors(int needed = descriptorsNeeded);

// Keeps a secret the process holds (the player's NEXON Open API key) out of core dumps and
// out of reach of the user's other processes: the process stops being dumpable, as agents
// that hold secrets do. MAPLE_HUNT_CORE_DUMPS=1 in the environment keeps it dumpable, for
// debugging the program. Safe to call again.
void guardHeldSecrets();

} // namespace platform
