#pragma once
// Texts of socket error codes and HTTP status codes as the connection log
// quotes them, and the mapping of Qt's socket errors onto those codes.

#include <QAbstractSocket>
#include <QList>
#include <QSslError>
#include <QString>

namespace ErrorTexts {

/// The longest reply an SMTP or POP3 connection takes before it gives the
/// server up: real replies, even a long EHLO list, are a few kilobytes.
constexpr qsizetype kMaxReplyBytes = 64 * 1024;

/// Text of a socket error code (100..104 and the classic negative network
/// codes); "" for a code without a text.
QString socketError(int code);

/// Text of an HTTP status code; "" for a code without a text.
QString httpError(int code);

/// The code a Qt socket error is reported under. 102 always means "the
/// server closed the connection"; certificate and handshake failures are
/// 101; errors without a classic counterpart are 1000 + Qt's value (never 0,
/// which the conversation ignores).
int SocketErrorCode(QAbstractSocket::SocketError error);

/// The log's German line for a server certificate that did not verify:
/// "Das Zertifikat von <host> ist nicht vertrauenswürdig: <reasons>".
QString UntrustedCertificateText(const QString& host, const QList<QSslError>& errors);

} // namespace ErrorTexts
