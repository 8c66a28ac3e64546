#pragma once
// The reporting interface between a document and the connections and message
// writers of its runs. Connections never touch the document directly: they
// lock, mark and count recipients, write the log and the status line, and
// announce that they are done through these fifteen operations.

#include "storage/StatusKind.h"

#include <QString>

namespace engine {

/// The status line of a message the server accepted.
inline const QString kMailSentStatus = QStringLiteral("Mail erfolgreich versandt!");

class RunObserver {
public:
    virtual ~RunObserver() = default;

    virtual void lockRecipient(int row) = 0;
    virtual bool isRecipientLocked(int row) = 0;
    virtual void updateStatusMessage(const QString& text, StatusKind kind) = 0;
    virtual void logConnection(const QString& text, int connection) = 0;
    virtual void setReportStage(int stage) = 0;
    virtual int reportStage() = 0;
    virtual bool isDeliveryDone() = 0;
    virtual void connectionDropped() = 0;
    virtual void recipientFailed(int row) = 0;
    virtual void connectionFinished() = 0;
    virtual void setTotalRetries(int count) = 0;
    virtual void messageSent(int row, bool updateTitle) = 0;
    virtual bool isPopConnected() = 0;
    virtual void setProgress(int value, int maximum) = 0;
    virtual void previewMessage(int connection, int pointer) = 0;
};

} // namespace engine
