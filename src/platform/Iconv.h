#pragma once
// Character-set conversion through glibc iconv.
//
// iconv stops at the first character a set cannot hold; these wrappers
// substitute per character instead, so a conversion never truncates.

#include <QByteArray>
#include <QString>

namespace charset {

/// The 8-bit encoding the classic formats call "the system's": Mac Roman.
inline constexpr const char* kSystem8Bit = "MACINTOSH";

/// True when iconv converts to and from `name`.
bool IsKnown(const char* name);

/// `bytes` decoded from `name`. Undecodable bytes become U+FFFD; an unknown
/// set name decodes as Latin-1. `ok` (optional) tells whether the set was known.
QString Decode(const QByteArray& bytes, const char* name, bool* ok = nullptr);

/// `s` encoded into `name`; characters the set cannot hold become
/// `substitute`. An unknown set name gives UTF-8.
QByteArray Encode(const QString& s, const char* name, char substitute = '?', bool* ok = nullptr);

/// `s` encoded into `name` exactly as `Encode` does, for a set that keeps
/// ASCII as it is and gives every character the same bytes whatever stands
/// around it (no shift states: not ISO-2022-*, HZ, UTF-7 or UTF-16). ASCII
/// is copied; other characters are converted once and their bytes
/// remembered for the next texts, so long texts convert at copying speed.
QByteArray EncodeByCharacter(const QString& s, const char* name, char substitute = '?');

} // namespace charset
