/*
 * Encodes a document's attachment rows once per run. Encoded copies go into a private folder that
 * is made when a non-Base64 run first needs it and is emptied at the start of each run.
 */
#include "engine/AttachmentCopies.h"

#include "compose/AttachmentEncoding.h"
#include "platform/PrivateFolder.h"
#include "storage/MailDocument.h"

namespace engine {

AttachmentCopies::AttachmentCopies() = default;
AttachmentCopies::~AttachmentCopies() = default;

QString AttachmentCopies::folderPath() const
{
    return m_folder ? m_folder->path() : QString();
}

QStringList AttachmentCopies::encode(std::vector<AttachmentRow>& rows, AttachmentEncoding encoding)
{
    if (encoding != AttachmentEncoding::Base64 && !m_folder)
        m_folder = std::make_unique<files::PrivateFolder>();
    // The folder is cleared whenever it exists, so a Base64 run also removes the previous run's
    // copies.
    if (m_folder)
        m_folder->clear();

    QStringList problems;
    for (AttachmentRow& row : rows) {
        const attach::EncodedAttachment encoded = attach::EncodeAttachment(row.name, row.file, encoding, m_folder.get());
        row.sendFile = encoded.sendFile;
        if (!encoded.error.isEmpty())
            problems << encoded.error;
    }
    return problems;
}

} // namespace engine
