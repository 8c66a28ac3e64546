#pragma once
// The reporting interface between a document and the connections and message
// writers of its runs. Connections never touch the document directly: they
// lock, mark and count recipients, write the log and the status line, and
// announce that they are done through these fifteen operations.

#include <QString>

namespace engine {

class cInterfaceHandler {
public:
    virtual ~cInterfaceHandler() = default;

    virtual void Send_LockRecipient(int row) = 0;
    virtual bool Send_isRecipientLocked(int row) = 0;
    virtual void Send_UpdateStatusMsg(const QString& text, int kind) = 0;
    virtual void Send_LogConnection(const QString& text, int connection) = 0;
    virtual void Send_SetReportStage(int stage) = 0;
    virtual int Send_GetReportStage() = 0;
    virtual bool Send_isDeliveryDone() = 0;
    virtual void Send_ConnectionDrop() = 0;
    virtual void Send_Error(int row) = 0;
    virtual void Send_Finish() = 0;
    virtual void Send_SetTotalRetries(int count) = 0;
    virtual void Send_MessageSent(int row, bool updateTitle) = 0;
    virtual bool Send_isPOPConnected() = 0;
    virtual void Send_SetProgressBar(int value, int maximum) = 0;
    virtual void Send_PreviewMessage(int connection, int pointer) = 0;
};

} // namespace engine
