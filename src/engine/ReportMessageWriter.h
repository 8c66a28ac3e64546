#pragma once
// The writer of the delivery-report message: the report text of the run,
// quoted-printable in the document's character set, followed by the
// detailed recipient lists when the preferences ask for them.

#include "engine/MessageWriter.h"

namespace engine {

class MailSender;

class ReportMessageWriter : public WholeMessageWriter {
    Q_OBJECT
public:
    /// `document` must outlive the writer.
    ReportMessageWriter(SmtpConversation& socket, MailSender& document);

    QByteArray composeMessage() override;

protected:
    /// The report is on its way: the run may be cleaned up once the server
    /// has accepted it.
    void lastChunkWritten() override;

private:
    MailSender& m_document;
};

} // namespace engine
