#pragma once

#include <QString>

// What a character nickname may be, shared by the dialog that takes it and the code that
// stores it.
namespace NicknameRule {

// The entry a field's text stands for: white space and line breaks (any Unicode kind,
// U+3000 included) gone at both ends, decomposed jamo and combining sequences composed.
QString entry(const QString &text);

// Whether an entry is 2 to 12 precomposed Hangul syllables (U+AC00 to U+D7A3), ASCII
// letters or digits, and nothing else.
bool valid(const QString &entry);

} // namespace NicknameRule
