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

QStringList AttachmentCopies::encode(std::vector<AttachmentRow>& rows, int encodingIndex)
{
    const attach::AttachmentEncoding encoding = attach::AttachmentEncodingFromIndex(encodingIndex);
    if (encoding != attach::AttachmentEncoding::Base64 && !m_folder)
        m_folder = std::make_unique<files::PrivateFolder>();
    const QString staleCopies = m_folder ? m_folder->path() + u'/' : QString();
    if (m_folder)
        m_folder->clear();

    QStringList problems;
    for (AttachmentRow& row : rows) {
        const attach::EncodedAttachment encoded = attach::EncodeAttachment(row.name, row.file, encoding, m_folder.get());
        if (encoded.error.isEmpty()) {
            row.sendFile = encoded.sendFile;
            continue;
        }
        if (!staleCopies.isEmpty() && row.sendFile.startsWith(staleCopies))
            row.sendFile.clear();
        problems << encoded.error;
    }
    return problems;
}

} // namespace engine
