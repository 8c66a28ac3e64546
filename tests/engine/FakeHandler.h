#pragma once
// A recording interface handler shared by the connection tests.
#include "engine/RunSetup.h"
#include "engine/cInterfaceHandler.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>

// Keeps what a document would: row statuses, counters, the log, the status line.
class RecordingHandler : public engine::cInterfaceHandler {
public:
    explicit RecordingHandler(int rowCount) : rows(rowCount) {}

    void Send_LockRecipient(int row) override
    {
        if (row >= 0 && row < rows.size())
            rows[row] = QStringLiteral("*");
        if (onLock)
            onLock(row);
    }
    bool Send_isRecipientLocked(int row) override { return row >= 0 && row < rows.size() && rows[row] == u"*"; }
    void Send_UpdateStatusMsg(const QString& text, int kind) override { statuses.append({text, kind}); }
    void Send_LogConnection(const QString& text, int) override { log += text; }
    void Send_SetReportStage(int stage) override { reportStage = stage; }
    int Send_GetReportStage() override { return reportStage; }
    bool Send_isDeliveryDone() override { return deliveryDone; }
    void Send_ConnectionDrop() override { ++drops; }
    void Send_Error(int row) override
    {
        if (row >= 0 && row < rows.size())
            rows[row] = QStringLiteral("Failed");
    }
    void Send_Finish() override { ++finishes; }
    void Send_SetTotalRetries(int count) override { totalRetries = count; }
    void Send_MessageSent(int row, bool) override
    {
        sentCalls.append(row);
        if (row >= 0 && row < rows.size())
            rows[row] = QStringLiteral("Sent");
    }
    bool Send_isPOPConnected() override { return false; }
    void Send_SetProgressBar(int, int) override {}
    void Send_PreviewMessage(int, int) override {}

    bool hasStatus(const QString& text, int kind) const
    {
        for (const auto& s : statuses)
            if (s.first == text && s.second == kind)
                return true;
        return false;
    }

    QStringList rows;
    QList<QPair<QString, int>> statuses;
    QList<int> sentCalls;
    QString log;
    int reportStage = 0;
    bool deliveryDone = false;
    int drops = 0;
    int finishes = 0;
    int totalRetries = -1;
    /// Called as a recipient is named: the moment a test can act between
    /// the greeting and the server's answer to the recipient.
    std::function<void(int)> onLock;
};

/// The run settings of the connection tests: a sender, the personalised
/// mode and the group size; no authentication.
inline engine::cBulkSettings testSettings(bool singly, int group = 0)
{
    engine::cBulkSettings s;
    s.Sender_Email = QStringLiteral("sender@example.com");
    s.Sender_Name = QStringLiteral("Sender");
    s.Delivery_Singly = singly;
    s.Delivery_Group = group;
    return s;
}
