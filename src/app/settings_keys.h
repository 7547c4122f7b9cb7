#pragma once

#include <QString>

// The program's keys in the settings store (the state model keeps "terrain" itself).
namespace SettingsKeys {

// The connected character nickname; absent or empty when none is connected.
inline const QString nickname = QStringLiteral("huntNickname");
// Where the handle was last dragged to: "{x, y}" in y-up screen space.
inline const QString grip = QStringLiteral("grip");

// The global key that hides and restores the display, in QKeySequence's portable text
// ("Ctrl+F8" when absent; empty for none).
inline const QString hotkey = QStringLiteral("hotkey");

// Whether the display goes away while the game window, once seen, is minimised or gone
// ("true" when absent; only false, 0 or no turn it off).
inline const QString hideWithGame = QStringLiteral("hideWithGame");

} // namespace SettingsKeys
