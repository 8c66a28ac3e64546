/*
 * MD5 of the text's UTF-8 bytes, returned as 32 lower-case hex digits.
 */
#include "engine/APOP_library.h"

#include <QCryptographicHash>

namespace APOP_library {

QString CreateMD5Digest(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

} // namespace APOP_library
