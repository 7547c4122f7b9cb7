#pragma once

#include <QString>

namespace RouteNotes {

// A ground's note that starts with this text tells the player how to get there
// ("→ 루디브리엄 ..."); any other note is a fact about the ground itself (monster
// level, a quest to finish first). The card labels the first kind "이동" and the
// second "사냥 정보". Offline.tsv writes it as U+2192 followed by one space.
inline const QString guidePrefix = QStringLiteral("\u2192 ");

// True when the note is written as a route.
inline bool isRoute(const QString &note)
{
    return note.startsWith(guidePrefix);
}

} // namespace RouteNotes
