#pragma once
// A recording interface handler shared by the connection tests.
#include "engine/RunSetup.h"
#include "engine/RunObserver.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>

// Keeps what a document would: row statuses, counters, the log, the status line.
class RecordingHandler : public engine::RunObserver {
public:
    explicit RecordingHandler(int rowCount) : rows(rowCount) {}

    void lockRecipient(int row) override
    {
        if (row >= 0 && row < rows.size())
            rows[row] = QStringLiteral("*");
        if (onLock)
            onLock(row);
    }
    bool isRecipientLocked(int row) override { return row >= 0 && row < rows.size() && rows[row] == u"*"; }
    void updateStatusMessage(const QString& text, StatusKind kind) override { statuses.append({text, kind}); }
    void logConnection(const QString& text, int) override { log += text; }
    void setReportStage(int stage) override { storedReportStage = stage; }
    int reportStage() override { return storedReportStage; }
    bool isDeliveryDone() override { return deliveryDone; }
    void connectionDropped() override { ++drops; }
    void recipientFailed(int row) override
    {
        if (row >= 0 && row < rows.size())
            rows[row] = QStringLiteral("Failed");
    }
    void connectionFinished() override { ++finishes; }
    void setTotalRetries(int count) override { totalRetries = count; }
    void messageSent(int row, bool) override
    {
        sentCalls.append(row);
        if (row >= 0 && row < rows.size())
            rows[row] = QStringLiteral("Sent");
    }
    bool isPopConnected() override { return false; }
    void setProgress(int, int) override {}
    void previewMessage(int, int) override {}

    bool hasStatus(const QString& text, StatusKind kind) const
    {
        for (const auto& s : statuses)
            if (s.first == text && s.second == kind)
                return true;
        return false;
    }

    QStringList rows;
    QList<QPair<QString, StatusKind>> statuses;
    QList<int> sentCalls;
    QString log;
    int storedReportStage = 0;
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
inline engine::RunSettings testSettings(bool singly, int group = 0)
{
    engine::RunSettings s;
    s.senderAddress = QStringLiteral("sender@example.com");
    s.senderName = QStringLiteral("Sender");
    s.personalised = singly;
    s.groupSize = group;
    return s;
}
