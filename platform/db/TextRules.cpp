#include "platform/db/TextRules.h"

#include <QChar>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace {

using Byte = unsigned char;

// A byte that does not start well-formed UTF-8 is a character of its own,
// ranked after every real code point and equal only to the same byte.
constexpr char32_t StrayByte = 0x110000;

struct Decoded {
    char32_t value;
    std::size_t size;
};

constexpr bool isContinuation(Byte c)
{
    return (c & 0xC0) == 0x80;
}

constexpr char32_t foldAscii(char32_t c)
{
    return c - U'A' < 26u ? c + 0x20 : c;
}

// Overlong forms, surrogates and truncated sequences are not characters: each
// of their bytes then stands alone, so decoding never runs past end.
inline Decoded decode(const Byte *p, const Byte *end)
{
    const char32_t c = p[0];
    if (c < 0x80)
        return {c, 1};
    const std::size_t avail = std::size_t(end - p);
    if (c >= 0xC2 && c <= 0xDF) {
        if (avail >= 2 && isContinuation(p[1]))
            return {((c & 0x1F) << 6) | (p[1] & 0x3F), 2};
    } else if (c >= 0xE0 && c <= 0xEF) {
        if (avail >= 3 && isContinuation(p[1]) && isContinuation(p[2])) {
            const char32_t v = ((c & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
            if (v >= 0x800 && (v < 0xD800 || v > 0xDFFF))
                return {v, 3};
        }
    } else if (c >= 0xF0 && c <= 0xF4) {
        if (avail >= 4 && isContinuation(p[1]) && isContinuation(p[2]) && isContinuation(p[3])) {
            const char32_t v =
                ((c & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) | (char32_t(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
            if (v >= 0x10000 && v <= 0x10FFFF)
                return {v, 4};
        }
    }
    return {StrayByte + c, 1};
}

// Folding of U+0400..U+04FF, where nearly all of the catalogue's text lives;
// a table keeps it off the general Unicode lookup. "Ё" and "ё" go to "е"
// because Russian spelling uses them interchangeably.
constexpr std::array<char16_t, 256> makeCyrillicFold()
{
    std::array<char16_t, 256> table{};
    for (char16_t c = 0x400; c <= 0x4FF; ++c) {
        char16_t f = c;
        if (c == 0x401 || c == 0x451)
            f = 0x435;
        else if (c <= 0x40F)
            f = c + 0x50;
        else if (c <= 0x42F)
            f = c + 0x20;
        else if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) || c >= 0x4D0)
            f = c | 1; // upper case even, lower case odd
        else if (c == 0x4C0)
            f = 0x4CF;
        else if (c >= 0x4C1 && c <= 0x4CE)
            f = (c & 1) ? c + 1 : c; // here the pairs start on odd code points
        table[c - 0x400] = f;
    }
    return table;
}

constexpr std::array<char16_t, 256> CyrillicFold = makeCyrillicFold();

inline char32_t fold(char32_t c)
{
    if (c < 0x80)
        return foldAscii(c);
    if (c - 0x400u < 0x100u)
        return CyrillicFold[c - 0x400];
    if (c >= StrayByte)
        return c;
    return QChar::toCaseFolded(c);
}

// Folded character at p, advancing p; ASCII and Cyrillic skip full decoding.
inline char32_t takeFolded(const Byte *&p, const Byte *end)
{
    const Byte c = *p;
    if (c < 0x80) {
        ++p;
        return foldAscii(c);
    }
    if (c - 0xD0u < 4u && end - p >= 2 && isContinuation(p[1])) {
        const unsigned index = ((c & 0x03u) << 6) | (p[1] & 0x3Fu);
        p += 2;
        return CyrillicFold[index];
    }
    const Decoded d = decode(p, end);
    p += d.size;
    return fold(d.value);
}

int collate(void *, int aLen, const void *a, int bLen, const void *b)
{
    return TextRules::compare(static_cast<const char *>(a), std::size_t(aLen), static_cast<const char *>(b),
                              std::size_t(bLen));
}

void likeFunction(sqlite3_context *context, int argc, sqlite3_value **argv)
{
    // The checks and their order are SQLite's own, so that a query behaves
    // the same as with the built-in like().
    const Byte *pattern = sqlite3_value_text(argv[0]);
    const int patternLen = sqlite3_value_bytes(argv[0]);
    sqlite3 *db = sqlite3_context_db_handle(context);
    if (patternLen > sqlite3_limit(db, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1)) {
        sqlite3_result_error(context, "LIKE or GLOB pattern too complex", -1);
        return;
    }
    char32_t escape = 0;
    if (argc == 3) {
        const Byte *esc = sqlite3_value_text(argv[2]);
        if (!esc) {
            if (sqlite3_value_type(argv[2]) != SQLITE_NULL)
                sqlite3_result_error_nomem(context);
            return;
        }
        const int escLen = sqlite3_value_bytes(argv[2]);
        const Decoded d = escLen > 0 ? decode(esc, esc + escLen) : Decoded{0, 0};
        // U+0000 would read as "no escape"; SQLite rejects it too.
        if (escLen == 0 || d.size != std::size_t(escLen) || d.value == 0) {
            sqlite3_result_error(context, "ESCAPE expression must be a single character", -1);
            return;
        }
        escape = d.value; // a stray byte may be the escape too, as in SQLite
    }
    const Byte *text = sqlite3_value_text(argv[1]);
    const int textLen = sqlite3_value_bytes(argv[1]);
    if (!pattern || !text) {
        if ((!pattern && sqlite3_value_type(argv[0]) != SQLITE_NULL)
            || (!text && sqlite3_value_type(argv[1]) != SQLITE_NULL))
            sqlite3_result_error_nomem(context);
        return;
    }
    sqlite3_result_int(context, TextRules::like(reinterpret_cast<const char *>(pattern), std::size_t(patternLen),
                                                reinterpret_cast<const char *>(text), std::size_t(textLen), escape));
}

} // namespace

namespace TextRules {

int compare(const char *a, std::size_t aLen, const char *b, std::size_t bLen)
{
    const auto *ua = reinterpret_cast<const Byte *>(a);
    const auto *ub = reinterpret_cast<const Byte *>(b);

    // Sorted neighbours mostly share a beginning; skip it eight bytes at a time.
    const std::size_t shorter = std::min(aLen, bLen);
    std::size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + 8 <= shorter; i += 8) {
            std::uint64_t wa, wb;
            std::memcpy(&wa, ua + i, 8);
            std::memcpy(&wb, ub + i, 8);
            if (wa != wb) {
                i += std::size_t(std::countr_zero(wa ^ wb) / 8); // the first byte that differs
                break;
            }
        }
    }
    while (i < shorter && ua[i] == ub[i])
        ++i;
    if (i == aLen && i == bLen)
        return 0;
    // The first difference may fall inside a character. Step back to the
    // nearest byte that is not a continuation byte: it begins a character in
    // both texts, and everything before it decodes the same in both.
    const auto continues = [](const Byte *s, std::size_t len, std::size_t at) {
        return at < len && isContinuation(s[at]);
    };
    if (continues(ua, aLen, i) || continues(ub, bLen, i)) {
        while (i > 0 && isContinuation(ua[--i])) {}
    }

    const Byte *pa = ua + i;
    const Byte *pb = ub + i;
    const Byte *const ea = ua + aLen;
    const Byte *const eb = ub + bLen;
    while (pa < ea && pb < eb) {
        const char32_t fa = takeFolded(pa, ea);
        const char32_t fb = takeFolded(pb, eb);
        if (fa != fb)
            return fa < fb ? -1 : 1;
    }
    return int(pa < ea) - int(pb < eb);
}

bool like(const char *pattern, std::size_t patternLen, const char *text, std::size_t textLen, char32_t escape)
{
    const auto *p = reinterpret_cast<const Byte *>(pattern);
    const auto *t = reinterpret_cast<const Byte *>(text);
    const Byte *const pe = p + patternLen;
    const Byte *const te = t + textLen;

    // On a mismatch, matching resumes just after the latest "%", which then
    // swallows one more character. Going back to the latest one only is
    // enough, as it can absorb whatever an earlier "%" would have; so the work
    // stays within pattern length times text length.
    const Byte *resumePattern = nullptr;
    const Byte *resumeText = nullptr;

    while (t < te) {
        if (p < pe) {
            const Decoded pc = decode(p, pe);
            const Byte *next = p + pc.size;
            char32_t wanted = pc.value;
            if (escape != 0 && pc.value == escape) {
                // A trailing escape can never be matched, wherever "%" lands.
                if (next == pe)
                    return false;
                const Decoded literal = decode(next, pe);
                next += literal.size;
                wanted = literal.value;
            } else if (pc.value == U'%') {
                p = resumePattern = next;
                resumeText = t;
                continue;
            } else if (pc.value == U'_') {
                p = next;
                t += decode(t, te).size;
                continue;
            }
            const Byte *afterText = t;
            if (fold(wanted) == takeFolded(afterText, te)) {
                p = next;
                t = afterText;
                continue;
            }
        }
        if (!resumePattern)
            return false;
        resumeText += decode(resumeText, te).size;
        t = resumeText;
        p = resumePattern;
    }

    // The text is used up; only "%" may remain.
    while (p < pe) {
        const Decoded pc = decode(p, pe);
        if (pc.value != U'%' || pc.value == escape)
            return false;
        p += pc.size;
    }
    return true;
}

int install(sqlite3 *db)
{
    int rc = sqlite3_create_collation_v2(db, "NOCASE", SQLITE_UTF8, nullptr, collate, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function_v2(db, "like", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, likeFunction,
                                        nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function_v2(db, "like", 3, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, likeFunction,
                                        nullptr, nullptr, nullptr);
    return rc;
}

} // namespace TextRules
