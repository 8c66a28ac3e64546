/*
 * APOP digest: MD5 over the text's UTF-8 bytes, as lower-case hex digits.
 */
#include "engine/ApopDigest.h"

#include <QCryptographicHash>

namespace engine {

QString apopDigest(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

} // namespace engine
