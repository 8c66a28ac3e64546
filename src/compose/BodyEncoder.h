#pragma once
// Body encoding for the messages of one run: conversion into the document's
// set, then quoted-printable. Most lines of a long body are the same for
// every recipient; their encoding is worked out once and copied afterwards.

#include "compose/InternetCharsets.h"

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <unordered_map>
#include <vector>

namespace compose {

/// Whether text in this set goes with the transfer encoding "7bit" rather
/// than quoted-printable: ISO-2022-JP, whose bytes are 7-bit and whose
/// escape sequences readers look for as they are (RFC 1468).
bool SendsSevenBit(const MailCharset& charset);

/// Longest line of a 7-bit body, without its CRLF.
inline constexpr qsizetype kLongestSevenBitLine = 998;

class BodyEncoder {
public:
    explicit BodyEncoder(const MailCharset& charset);
    /// The body goes out 7-bit (SendsSevenBit of the encoder's set).
    bool sendsSevenBit() const { return m_sevenBit; }

    /// Remembers the encoding of those lines of `text` that tag merging
    /// leaves as they are (no "["), for the texts encoded later. Nothing is
    /// remembered for a set whose bytes for a character depend on what stands
    /// around it (UTF-16, ISO-2022, HZ): its lines cannot be encoded apart.
    void learnLines(QStringView text);

    /// Appends QuotedPrintableEncode(ConvertString(charset, `text`)) to `out`
    /// (for a 7-bit set: the converted lines joined by CRLF, a line over 998
    /// octets cut into pieces).
    /// Lines the encoder has learnt are copied, the others encoded; the bytes
    /// are the same either way.
    void append(QByteArray& out, const QString& text) const;

    /// QuotedPrintableEncode(ConvertString(charset, `text`)).
    QByteArray encode(const QString& text) const;

private:
    struct KnownLine {
        QString text;
        QByteArray encoded;
        int next = -1; ///< the next known line with the same key
    };

    /// The learnt encoding of `line`, or null.
    const QByteArray* known(QStringView line) const;
    void appendWhole(QByteArray& out, const QString& text) const;

    MailCharset m_charset;
    bool m_lineByLine = false; ///< lines convert and encode apart exactly as in a whole text
    bool m_sevenBit = false;   ///< SendsSevenBit
    std::vector<KnownLine> m_lines;
    std::unordered_map<quint64, int> m_firstWithKey; ///< key of a line -> its first entry in m_lines
};

} // namespace compose
