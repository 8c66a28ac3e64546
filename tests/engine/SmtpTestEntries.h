#pragma once
// Delivery entries, commands and the account of the SMTP conversation tests.
#include "FakeHandler.h"

#include <QByteArray>
#include <QStringList>

/// `count` entries "First<i>, r<i>@example.org, row <i>".
inline QStringList makeEntries(int count)
{
    QStringList entries;
    for (int i = 0; i < count; ++i)
        entries << QStringLiteral("First%1\tr%1@example.org\t%1\tLast%1\tCo").arg(i);
    return entries;
}

/// The RCPT TO line of entry `i`.
inline QByteArray rcpt(int i) { return QByteArrayLiteral("RCPT TO:<r") + QByteArray::number(i) + "@example.org>"; }

inline const QByteArray kMail = "MAIL FROM:<sender@example.com>";
inline const QByteArray kPassword = "tanstaaftanstaaf";

/// `s` with the account the tests' servers expect and SMTP AUTH `mechanism`.
inline engine::RunSettings withAccount(engine::RunSettings s, SmtpAuthMechanism mechanism = SmtpAuthMechanism::Login)
{
    s.userName = QStringLiteral("tim");
    s.password = QString::fromLatin1(kPassword);
    s.smtpAuthMechanism = mechanism;
    return s;
}
