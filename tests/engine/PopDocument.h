/*
 * Test double for the POP3 conversation's document view: it serves a fixed method, account and
 * password, and records what the connection reports (status text and kind, log text, connected
 * state, log-in and refusal counts) in public fields for tests to check.
 */
#pragma once
// A document for the POP3 log-in tests.
#include "engine/Pop3Conversation.h"

#include <QString>

// Keeps what the document shows and what the connection asked of it.
class PopDocument : public engine::Pop3DocumentView {
public:
    Authentication authentication() const override { return auth; }
    QString POP_AccountID() const override { return account; }
    QString POP_Password() const override { return password; }
    // everConnected latches: once any call passes true it stays true, so a test can tell a
    // connection was made even after it closed.
    void setPOPConnected(bool connected) override
    {
        popConnected = connected;
        everConnected = everConnected || connected;
    }
    void POP_ShowStatus(const QString& text, StatusKind kind) override
    {
        status = text;
        statusKind = kind;
    }
    void POP_Log(const QString& text) override { log += text; }
    void POP_LoggedIn() override { ++loggedIn; }
    void POP_Refused() override { ++refused; }

    Authentication auth = Authentication::PopBeforeSmtp;
    QString account = QStringLiteral("tim");
    QString password = QStringLiteral("secret");
    bool popConnected = false;
    bool everConnected = false;
    QString status;
    StatusKind statusKind = StatusKind::Normal;
    QString log;
    int loggedIn = 0;
    int refused = 0;
};
