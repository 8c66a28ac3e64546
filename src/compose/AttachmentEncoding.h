#pragma once
// Putting one attachment file into the document's transfer encoding before a
// run: the encoded copy is made once per run and sent to every recipient.

#include "platform/AttachmentEncodings.h"

#include <QString>

namespace files {
class PrivateFolder;
}

namespace attach {

struct EncodedAttachment {
    /// The file to send: the source itself for Base64, else its encoded
    /// copy. Empty when `error` is set.
    QString sendFile;
    /// A German message for the user and the connection log, or "".
    QString error;
};

/// Encodes the file at `sourcePath`, which the receiver knows as `name`,
/// into a new file in `folder` named after the first characters of `name`
/// and the encoding's extension (".uu", ".bin", ".hqx", ".as", ".ad"). For
/// AppleDouble the copy is the header file; the data fork is sent from the
/// source. The data fork is read in chunks, never whole. Base64 makes no
/// copy, so `folder` may be null for it.
EncodedAttachment EncodeAttachment(const QString& name, const QString& sourcePath, AttachmentEncoding encoding,
                                   files::PrivateFolder* folder);

} // namespace attach
