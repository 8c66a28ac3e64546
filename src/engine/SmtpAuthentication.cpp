/*
 * Builds the client lines of an SMTP log-in for a run's account, each as the bytes for the server
 * plus a log text in which the password shows only as asterisks of the same length.
 * smtpAuthCommand opens the exchange. smtpAuthAnswer then answers each 334 reply for the same
 * mechanism setting, reading LOGIN prompts or computing the CRAM-MD5 digest through cramMd5Answer.
 */
#include "engine/SmtpAuthentication.h"

#include "platform/Text.h"

#include <QMessageAuthenticationCode>

namespace engine {

namespace {

// Keeps only the length: a six-character secret logs as six asterisks.
QString maskOf(const QString& secret) { return QString(secret.size(), u'*'); }

} // namespace

SmtpAuthLine smtpAuthCommand(const RunSettings& s)
{
    switch (s.smtpAuthMechanism) {
    case SmtpAuthMechanism::Plain: {
        // An empty authorisation identity, NUL, user, NUL, password in one Base64 token, so PLAIN
        // needs no 334 round trip.
        const QByteArray token = QByteArray(1, '\0') + s.userName.toUtf8() + QByteArray(1, '\0')
                                 + s.password.toUtf8();
        return {QStringLiteral("AUTH PLAIN ") + s.userName + u' ' + maskOf(s.password),
                "AUTH PLAIN " + token.toBase64() + "\r\n"};
    }
    case SmtpAuthMechanism::CramMd5:
        return {QStringLiteral("AUTH CRAM-MD5"), "AUTH CRAM-MD5\r\n"};
    case SmtpAuthMechanism::Login:
        // LOGIN, and any value outside the enum, reach the default return below.
        break;
    }
    return {QStringLiteral("AUTH LOGIN"), "AUTH LOGIN\r\n"};
}

std::optional<SmtpAuthLine> smtpAuthAnswer(const RunSettings& s, const QString& line)
{
    const qsizetype space = line.indexOf(u' ');
    // For "334 <base64>" this is the Base64 part; a line without a space gives an empty challenge.
    const QString rest = space < 0 ? QString() : line.mid(space + 1).trimmed();
    if (s.smtpAuthMechanism == SmtpAuthMechanism::Login) {
        const QString decoded = QString::fromUtf8(QByteArray::fromBase64(rest.toLatin1()));
        // Servers word the first prompt "Username:" or "User Name"; both ask
        // for the account.
        if (text::Contains(decoded, QStringLiteral("Username")) || text::Contains(decoded, QStringLiteral("User Name")))
            return SmtpAuthLine{s.userName, s.userName.toUtf8().toBase64() + "\r\n"};
        if (text::Contains(decoded, QStringLiteral("Password")))
            return SmtpAuthLine{maskOf(s.password), s.password.toUtf8().toBase64() + "\r\n"};
        return std::nullopt;
    }
    if (s.smtpAuthMechanism == SmtpAuthMechanism::CramMd5) {
        const QString answer = cramMd5Answer(s.userName, s.password, rest);
        // The answer decodes to "user hexdigest"; section(-1) takes what follows the last space,
        // so only the digest is masked.
        const QString digest = QString::fromUtf8(QByteArray::fromBase64(answer.toLatin1())).section(u' ', -1);
        return SmtpAuthLine{s.userName + u' ' + maskOf(digest), answer.toUtf8() + "\r\n"};
    }
    return std::nullopt;
}

bool smtpAuthRevealsPassword(const RunSettings& s) { return s.smtpAuthMechanism != SmtpAuthMechanism::CramMd5; }

QString cramMd5Answer(const QString& user, const QString& password, const QString& challenge)
{
    // QMessageAuthenticationCode hashes keys longer than the block first,
    // as RFC 2104 asks.
    const QByteArray decoded = QByteArray::fromBase64(challenge.toLatin1());
    const QByteArray digest =
        QMessageAuthenticationCode::hash(decoded, password.toUtf8(), QCryptographicHash::Md5).toHex();
    // The HMAC-MD5 digest, keyed by the password, as lowercase hex, then joined to the user with
    // one space and Base64-encoded as a whole.
    return QString::fromLatin1((user.toUtf8() + ' ' + digest).toBase64());
}

} // namespace engine
