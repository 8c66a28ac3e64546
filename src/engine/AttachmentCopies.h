#pragma once
// The run's encoding step for a document's attachments: at the start of each
// run every row gets the file that is sent, encoded once for all recipients.

#include "platform/AttachmentEncodings.h"

#include <QStringList>

#include <memory>
#include <vector>

struct AttachmentRow;

namespace files {
class PrivateFolder;
}

namespace engine {

class AttachmentCopies {
public:
    AttachmentCopies();
    ~AttachmentCopies();
    AttachmentCopies(const AttachmentCopies&) = delete;
    AttachmentCopies& operator=(const AttachmentCopies&) = delete;

    /// Sets each row's sendFile: the source itself for Base64, else a fresh
    /// encoded copy in the document's private folder; the copies of the
    /// previous run are removed first. A row whose file cannot be read gets
    /// no sendFile and yields a German message; the others are encoded
    /// regardless.
    QStringList encode(std::vector<AttachmentRow>& rows, AttachmentEncoding encoding);

    /// The folder of the copies, or "" before the first encoded run.
    QString folderPath() const;

private:
    // Made at the first run that needs copies; removed with this object,
    // that is when the document closes.
    std::unique_ptr<files::PrivateFolder> m_folder;
};

} // namespace engine
