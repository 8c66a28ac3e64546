#pragma once
// The transfer encodings an attachment file can be put into before a run:
// uuencode, and the four Mac formats that keep the file's type, creator and
// resource fork with its data. Each writer streams the data fork from a
// device in chunks, so a large file is never held whole.

#include "platform/MacFileInfo.h"

#include <QByteArray>
#include <QDateTime>
#include <QIODevice>
#include <QString>

namespace attach {

/// One file as the Mac encodings see it.
struct EncoderSource {
    QString name;                  ///< the name the receiver gets
    QIODevice* dataFork = nullptr; ///< open for reading, at its start
    qint64 dataLength = 0;         ///< bytes the data fork holds
    macfile::MacFileInfo mac;
    QDateTime created;
    QDateTime modified;
};

/// CRC-16 with polynomial 0x1021 and start value 0, continued from `crc`:
/// the check value of MacBinary headers and of BinHex sections.
quint16 Crc16Xmodem(const char* bytes, qsizetype length, quint16 crc = 0);

/// The file name as the uuencode "begin" line carries it: quotes and
/// backslashes escaped with a backslash, control characters blanked.
QByteArray UuencodeName(const QString& name);

// Each writer returns false when the data fork could not be read whole or
// `out` refused a write; `out` then holds an unusable partial copy.

/// "begin 644 " + name, lines of 45 bytes, the "`" line and "end".
bool WriteUuencode(const QString& name, QIODevice& data, QIODevice& out);
/// MacBinary III: a 128-byte header, then each fork padded to 128 bytes.
bool WriteMacBinary(const EncoderSource& source, QIODevice& out);
/// BinHex 4.0: header and forks run-length packed, each section with its
/// CRC, in 64-column lines of the 6-bit alphabet between ":" marks.
bool WriteBinHex(const EncoderSource& source, QIODevice& out);
/// AppleSingle version 2: name, dates, Finder information, both forks.
bool WriteAppleSingle(const EncoderSource& source, QIODevice& out);
/// The header file of AppleDouble version 2: name, dates, Finder information
/// and the resource fork; the data fork goes separately.
bool WriteAppleDoubleHeader(const EncoderSource& source, QIODevice& out);

} // namespace attach
