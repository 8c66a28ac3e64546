#pragma once
// The digest of the APOP log-in (RFC 1939): MD5 over the server's time stamp
// followed by the password.

#include <QString>

namespace engine {

/// MD5 (RFC 1321) of the text's UTF-8 bytes as 32 lower-case hex digits.
QString apopDigest(const QString& text);

} // namespace engine
