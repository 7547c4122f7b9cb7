#pragma once

#include <QKeyCombination>
#include <QString>

#include <optional>

// The global key that hides and restores the display, from the "hotkey" setting: a key
// combination in QKeySequence's portable text ("Ctrl+F8", "Meta+Shift+H"). Absent means
// the default, Ctrl+F8; an empty text means no global key at all (a desktop shortcut
// running `maple-hunt --toggle` stands in). A key needs Ctrl, Alt or Super (Meta) unless
// it is a function key: a plain key or Shift+key would be taken from every program.
struct HotkeySetting {
    // The key to grab, or nothing.
    std::optional<QKeyCombination> key;
    // Set when the stored text is no single key combination (the default is used then):
    // what to tell the player.
    QString problem;

    static QKeyCombination defaultKey() { return QKeyCombination(Qt::ControlModifier, Qt::Key_F8); }
    static HotkeySetting from(const std::optional<QString> &stored);
};

// The key as the card and the menus show it: "Ctrl + F8".
QString displayedKey(QKeyCombination key);
// The key in the portable text the setting takes: "Ctrl+F8".
QString portableKey(QKeyCombination key);
