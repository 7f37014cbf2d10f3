// The catalogue's text rules: case-insensitive comparison and LIKE that work
// for Cyrillic as well as Latin, with "ё" taken as "е". SQLite's own NOCASE
// and like() fold ASCII only; these replace them on every connection.
#pragma once

#include <cstddef>

struct sqlite3;

namespace TextRules {

// Three-way comparison of two UTF-8 texts (not NUL-terminated), the NOCASE
// collation: letters compare without regard to case, "ё" equals "е", and
// otherwise characters compare by their folded code points, so Latin and
// Cyrillic letters stand in alphabetical order. Invalid UTF-8 bytes compare
// as themselves. Returns <0, 0 or >0.
int compare(const char *a, std::size_t aLen, const char *b, std::size_t bLen);

// SQL LIKE over UTF-8 texts with the same folding: "%" matches any run of
// characters, "_" exactly one, and escape (a code point, or 0 for none) makes
// the character after it literal. Linear in practice; never exponential.
bool like(const char *pattern, std::size_t patternLen, const char *text, std::size_t textLen, char32_t escape = 0);

// Registers NOCASE, like(X,Y) and like(X,Y,Z) on the connection. Must run
// before any statement is prepared on it. Returns an SQLite result code.
int install(sqlite3 *db);

} // namespace TextRules
