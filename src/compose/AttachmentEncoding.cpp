/*
 * Makes the file that is actually sent for one attachment. EncodeAttachment first proves the
 * source is a readable file; for Base64 it then returns the source path unchanged. For the other
 * encodings it fills an EncoderSource from the open file, its Mac information and its dates, asks
 * the private folder for a new file named by CopyName and writes it through WriteEncoded. On
 * failure the partial copy is removed and the message tells whether writing the copy or reading
 * the source went wrong.
 */
#include "compose/AttachmentEncoding.h"

#include "compose/AttachmentEncoders.h"
#include "platform/MacFileInfo.h"
#include "platform/PrivateFolder.h"

#include <QFile>
#include <QFileInfo>

namespace attach {

namespace {

/// The copy's name: the receiver's name cut short, so that with its
/// extension it stays within the 31 characters classic file systems allow.
QString CopyName(const QString& name, AttachmentEncoding encoding)
{
    switch (encoding) {
    // Each cut leaves room for its extension: 28 + 3 and 27 + 4 both make 31; ".as" and ".ad" stay
    // at 30.
    case AttachmentEncoding::UUEncode: return name.left(28) + QStringLiteral(".uu");
    case AttachmentEncoding::MacBinary: return name.left(27) + QStringLiteral(".bin");
    case AttachmentEncoding::BinHex: return name.left(27) + QStringLiteral(".hqx");
    case AttachmentEncoding::AppleSingle: return name.left(27) + QStringLiteral(".as");
    case AttachmentEncoding::AppleDouble: return name.left(27) + QStringLiteral(".ad");
    case AttachmentEncoding::Base64: break;
    }
    return name;
}

QString Unreadable(const QString& name)
{
    return QStringLiteral("Der Anhang \"") + name + QStringLiteral("\" kann nicht gelesen werden.");
}

QString CannotWriteCopy(const QString& name, const QString& reason)
{
    QString text = QStringLiteral("Der Anhang \"") + name +
                   QStringLiteral("\" kann nicht kodiert werden: Die temporäre Datei lässt sich nicht schreiben.");
    // The reason, when there is one, follows in parentheses.
    if (!reason.isEmpty())
        text += QStringLiteral(" (") + reason + u')';
    return text;
}

bool WriteEncoded(AttachmentEncoding encoding, const EncoderSource& source, QIODevice& out)
{
    switch (encoding) {
    case AttachmentEncoding::UUEncode: return WriteUuencode(source.name, *source.dataFork, out);
    case AttachmentEncoding::MacBinary: return WriteMacBinary(source, out);
    case AttachmentEncoding::BinHex: return WriteBinHex(source, out);
    case AttachmentEncoding::AppleSingle: return WriteAppleSingle(source, out);
    case AttachmentEncoding::AppleDouble: return WriteAppleDoubleHeader(source, out);
    case AttachmentEncoding::Base64: break;
    }
    // Base64 writes nothing; EncodeAttachment returns before reaching this call for it.
    return true;
}

} // namespace

EncodedAttachment EncodeAttachment(const QString& name, const QString& sourcePath, AttachmentEncoding encoding,
                                   files::PrivateFolder* folder)
{
    QFile data(sourcePath);
    // The isFile check rejects folders and missing paths before the open is tried.
    if (!QFileInfo(sourcePath).isFile() || !data.open(QIODevice::ReadOnly))
        return {{}, Unreadable(name)};
    if (encoding == AttachmentEncoding::Base64)
        return {sourcePath, {}};

    const QFileInfo info(sourcePath);
    EncoderSource source;
    source.name = name;
    source.dataFork = &data;
    source.dataLength = data.size();
    source.mac = macfile::ReadMacFileInfo(sourcePath);
    source.modified = info.lastModified();
    // A file system that records no creation time gives the modification time for both dates.
    source.created = info.birthTime().isValid() ? info.birthTime() : source.modified;

    const QString copyPath = folder ? folder->createFile(CopyName(name, encoding)) : QString();
    if (copyPath.isEmpty())
        return {{}, CannotWriteCopy(name, folder && !folder->isValid() ? folder->errorString() : QString())};
    QFile copy(copyPath);
    // Each step runs only if the one before succeeded; flush() makes buffered bytes reach the file
    // before success is decided.
    const bool written = copy.open(QIODevice::WriteOnly) && WriteEncoded(encoding, source, copy) && copy.flush();
    if (written)
        return {copyPath, {}};
    // The writers return false for read and write failures alike, so the copy's own error state
    // decides which message the user gets.
    const bool copyFailed = copy.error() != QFileDevice::NoError;
    copy.close();
    // The handle is closed before the partial copy is removed.
    QFile::remove(copyPath);
    return {{}, copyFailed ? CannotWriteCopy(name, copy.errorString()) : Unreadable(name)};
}

} // namespace attach
