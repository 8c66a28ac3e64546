#pragma once
// Quoted-printable transfer encoding of message bodies.

#include "InternetCharsets.h"

#include <QByteArray>

namespace QuotedPrintable {

/// The body encoding of converted text: quoted-printable with lines of at
/// most 76 characters (soft breaks "=" CRLF, never inside an "=XX"), every
/// "." written as "=2E" so no line can start with a bare period.
///
/// ASCII line ends (CR, LF, CRLF) become hard CRLF breaks. Text whose line
/// ends are embedded in its encoding (UTF-16) is encoded byte for byte:
/// its CR and LF bytes are written "=0D" and "=0A" and only soft breaks occur.
QByteArray QuotedPrintableEncode(const compose::ConvertedText& text);

/// `out` followed by QuotedPrintableEncode(`text`), written in place.
void QuotedPrintableAppend(QByteArray& out, const compose::ConvertedText& text);

/// `text` without its quoted-printable encoding: "=XX" (either letter case)
/// becomes the byte, "=" at a line end joins the lines; a malformed "=" stays.
QByteArray QuotedPrintableDecode(const QByteArray& text);

} // namespace QuotedPrintable
