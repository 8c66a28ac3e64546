#pragma once
// The lines of an SMTP log-in (AUTH LOGIN, PLAIN and CRAM-MD5) for the
// account of a run: what goes to the server, and what the connection log
// shows instead, which never holds the password or anything it could be
// recovered from.

#include "engine/RunSetup.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace engine {

struct SmtpAuthLine {
    QString logged;  ///< the log's text, without "> " and line end
    QByteArray wire; ///< the bytes for the server, with CR LF
};

/// The AUTH command for smtpAuthMechanism: 1 PLAIN (the whole log-in in
/// one line), 2 CRAM-MD5, any other LOGIN.
SmtpAuthLine smtpAuthCommand(const RunSettings& account);
/// The answer to the server's 334 `line` ("334 <base64>"): for LOGIN the
/// account or the password, whichever the decoded prompt asks for, for
/// CRAM-MD5 the digest of the challenge. Nothing when the prompt asks for
/// neither, and nothing for PLAIN, which has said everything.
std::optional<SmtpAuthLine> smtpAuthAnswer(const RunSettings& account, const QString& line);
/// True for the mechanisms that carry the password itself, readable by
/// anyone on the way unless TLS protects it (PLAIN and LOGIN, whose Base64
/// hides nothing); CRAM-MD5 sends only a digest.
bool smtpAuthRevealsPassword(const RunSettings& account);
/// The CRAM-MD5 answer (RFC 2195) to a Base64 `challenge`, in Base64.
QString cramMd5Answer(const QString& user, const QString& password, const QString& challenge);

} // namespace engine
