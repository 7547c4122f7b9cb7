/*
 * Decodes UTF-8 names into code points, brings them to one canonical spelling and compares them by
 * it. Both validNickname and nameKey start with codePoints, so malformed text ends as false or an
 * empty optional before another rule looks at it. validNickname tests the text as written, while
 * nameKey composes and lower-cases it and encodes the result again through append. sameCharacter
 * builds on both: it compares two keys, then has validNickname judge the shared key. No state is
 * kept between calls.
 */
#include "rules/nexon_names.h"

#include <vector>

namespace rules::nexon {
namespace {

// Decodes one UTF-8 sequence at text[i]; nothing on a malformed, overlong or surrogate form.
std::optional<char32_t> nextCodePoint(std::string_view text, std::size_t &i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    std::size_t length = 0;
    char32_t value = 0;
    // The smallest value that needs this length. A smaller result is an overlong form, such as C0
    // 80 for U+0000, and is refused below.
    char32_t lowest = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, lowest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, lowest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, lowest = 0x10000;
    } else {
        return std::nullopt;
    }
    // Checked before the continuation bytes are read, so byte(i + k) stays inside the text. The
    // caller must pass i < text.size(), or the subtraction wraps around.
    if (text.size() - i < length)
        return std::nullopt;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return std::nullopt;
        value = (value << 6) | (byte(i + k) & 0x3F);
    }
    if (value < lowest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return std::nullopt;
    i += length;
    return value;
}

std::optional<std::vector<char32_t>> codePoints(std::string_view utf8)
{
    std::vector<char32_t> out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const std::optional<char32_t> c = nextCodePoint(utf8, i);
        if (!c)
            return std::nullopt;
        out.push_back(*c);
    }
    return out;
}

void append(std::string &out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Hangul composition as Unicode defines it (leading consonant + vowel, then + trailing
// consonant).
constexpr char32_t syllableBase = 0xAC00;
constexpr char32_t leadingBase = 0x1100;
constexpr char32_t vowelBase = 0x1161;
// One before the first trailing consonant, U+11A8: index 0 stands for no trailing consonant, which
// is why trailingCount is 28 and composed asks for c > trailingBase.
constexpr char32_t trailingBase = 0x11A7;
constexpr char32_t leadingCount = 19;
constexpr char32_t vowelCount = 21;
constexpr char32_t trailingCount = 28;
constexpr char32_t syllableCount = leadingCount * vowelCount * trailingCount;
constexpr char32_t kelvinSign = 0x212A;

bool nicknameCharacter(char32_t c)
{
    return (c >= syllableBase && c < syllableBase + syllableCount) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')
        || (c >= '0' && c <= '9');
}

// One pass is enough because each character only has to be joined to the last one put out: U+1112
// U+1161 gives U+D558 (18 × 21 × 28 past the base), and a following U+11AB turns that into U+D55C.
std::vector<char32_t> composed(const std::vector<char32_t> &text)
{
    std::vector<char32_t> out;
    out.reserve(text.size());
    for (char32_t c : text) {
        if (c == kelvinSign)
            c = 'K';
        if (!out.empty()) {
            const char32_t last = out.back();
            if (last >= leadingBase && last < leadingBase + leadingCount && c >= vowelBase
                && c < vowelBase + vowelCount) {
                out.back() = syllableBase + ((last - leadingBase) * vowelCount + (c - vowelBase)) * trailingCount;
                continue;
            }
            // A remainder of 0 means the syllable has no trailing consonant yet; without this test
            // a second one would shift it into a different syllable.
            if (last >= syllableBase && last < syllableBase + syllableCount
                && (last - syllableBase) % trailingCount == 0 && c > trailingBase && c < trailingBase + trailingCount) {
                out.back() = last + (c - trailingBase);
                continue;
            }
        }
        out.push_back(c);
    }
    return out;
}

bool validCharacters(const std::vector<char32_t> &text)
{
    // Counts code points, not bytes: twelve Hangul syllables take 36 bytes.
    if (text.size() < 2 || text.size() > 12)
        return false;
    for (const char32_t c : text) {
        if (!nicknameCharacter(c))
            return false;
    }
    return true;
}

} // namespace

bool validNickname(std::string_view utf8)
{
    const std::optional<std::vector<char32_t>> text = codePoints(utf8);
    return text && validCharacters(*text);
}

std::optional<std::string> nameKey(std::string_view utf8)
{
    const std::optional<std::vector<char32_t>> text = codePoints(utf8);
    if (!text)
        return std::nullopt;
    std::string key;
    key.reserve(utf8.size());
    for (char32_t c : composed(*text)) {
        // Runs after composition, so that a Kelvin sign, by then K, also ends as k.
        if (c >= 'A' && c <= 'Z')
            c = c - 'A' + 'a';
        append(key, c);
    }
    return key;
}

bool sameCharacter(std::string_view replyName, std::string_view nickname)
{
    const std::optional<std::string> reply = nameKey(replyName);
    const std::optional<std::string> connected = nameKey(nickname);
    // Equal keys alone are not enough: two empty texts have equal keys too, and the last test
    // rejects them.
    return reply && connected && *reply == *connected && validNickname(*reply);
}

} // namespace rules::nexon
