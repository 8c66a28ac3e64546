#pragma once
// The content type an attachment part declares, guessed from the file name's
// extension and, failing that, from the file's Mac type code.

#include <QByteArray>
#include <QString>

namespace attach {

/// The content type for `fileName`: its extension (after the last ".",
/// ignoring case) looked up first, then `typeCode` (four bytes, compared
/// ignoring case), else "application/octet-stream".
QString GuessContentType(const QString& fileName, const QByteArray& typeCode);

/// A type or creator code as the x-mac-type and x-mac-creator parameters
/// carry it: each of the four bytes as two upper-case hex digits.
QByteArray MacSignatureHex(const QByteArray& code);

} // namespace attach
