// Sending later (the proposal, the chosen moment, the waiting document) and
// partial sending (marking everyone up to the last recipient reached).
#include "RunFixtures.h"
#include "ScriptedSmtpServer.h"
#include "TestSupport.h"
#include "engine/MailSender.h"
#include "engine/Scheduling.h"
#include "platform/EngineEnvironment.h"
#include "storage/MailDocument.h"

#include <gtest/gtest.h>

using namespace engine;
using namespace recipients;

// Each case pairs the present moment with the proposal, the next full quarter hour: 10:07 gives
// 10:15, an exact 10:00 still moves on to 10:15, 10:45:59 keeps 10:45 (see the last test), and
// 23:50 on the last day of the year rolls into the next year.
TEST(Scheduling, ProposesTheNextQuarterOfAnHour)
{
    struct Case {
        QDateTime now;
        QDateTime proposed;
    };
    const QDate day(2026, 3, 15);
    const Case cases[] = {
        {QDateTime(day, QTime(10, 7)), QDateTime(day, QTime(10, 15))},
        {QDateTime(day, QTime(10, 0)), QDateTime(day, QTime(10, 15))},
        {QDateTime(day, QTime(10, 16)), QDateTime(day, QTime(10, 30))},
        {QDateTime(day, QTime(10, 45, 59)), QDateTime(day, QTime(10, 45))},
        {QDateTime(day, QTime(10, 50)), QDateTime(day, QTime(11, 0))},
        {QDateTime(QDate(2026, 12, 31), QTime(23, 50)), QDateTime(QDate(2027, 1, 1), QTime(0, 0))},
    };
    for (const Case& c : cases) {
        // A fresh dialog per case, so nothing set by an earlier Open carries over.
        Dlg_Schedule dialog;
        dialog.Open(c.now);
        EXPECT_EQ(dialog.ScheduleDate(), c.proposed) << c.now.toString().toStdString();
    }
    Dlg_Schedule april;
    april.Open(QDateTime(QDate(2026, 4, 1), QTime(9, 0)));
    // The day popup counts from zero, so index 30 is day 31; April has only 30 days, so the date
    // rolls over to the first of May.
    april.PopupDay = 30; // "31"
    EXPECT_EQ(april.ScheduleDate().date(), QDate(2026, 5, 1));
    // A year field that is not a number still yields a moment, one earlier than the start of 2026.
    april.ED_Year = QStringLiteral("nächstes Jahr");
    EXPECT_LT(april.ScheduleDate(), QDateTime(QDate(2026, 1, 1), QTime(0, 0)));
    // Months count from zero as well: index 2 is März.
    EXPECT_EQ(Dlg_Schedule::MonthName(2), QStringLiteral("März"));
}

TEST(Scheduling, PartialSendingMarksEveryoneUpToTheLastReached)
{
    MailDocument doc;
    RecipientList& list = doc.recipientList;
    // Seven rows, r1 to r7 in rows 0 to 6.
    for (int i = 1; i <= 7; ++i)
        list.setCell(list.appendRecipient(), kAddress, QStringLiteral("r%1@example.org").arg(i));
    list.setCell(6, kFirstName + 17, QStringLiteral("Geheimfeld")); // optional field 15
    // Kept to prove that marking rows as sent leaves the check marks alone.
    const int checked = list.gCheckedRecipients();

    // The match ignores case, so the text finds r5 in row 4; rows 0 to 4 become sent, rows 5 and 6
    // stay blank, and row 4 becomes the selected one.
    EXPECT_EQ(SetStart(list, QStringLiteral("R5@EXAMPLE.org")), 4);
    for (int row = 0; row < 7; ++row)
        EXPECT_EQ(list.status(row), row <= 4 ? kStatusSent : QString()) << row;
    EXPECT_EQ(list.firstSelected(), 4);
    EXPECT_EQ(list.gCheckedRecipients(), checked);

    // The text sits only in an optional field of row 6, which the search skips; an empty text
    // matches nothing either, and row 6 stays unmarked.
    EXPECT_EQ(SetStart(list, QStringLiteral("Geheimfeld")), -1) << "optional fields are not searched";
    EXPECT_EQ(SetStart(list, QString()), -1);
    EXPECT_EQ(list.status(6), QString());
    // Blanks alone find nothing, not the first row nor a row still without
    // an address.
    list.appendRecipient();
    // The appended row 7 has no address, yet two blanks still return -1 and mark nothing.
    EXPECT_EQ(SetStart(list, QStringLiteral("  ")), -1);
    EXPECT_EQ(list.status(5), QString());

    // A whole address wins over an earlier row that only contains it.
    MailDocument other;
    RecipientList& named = other.recipientList;
    for (const char* address : {"a@firma.de", "rmax@firma.de", "b@firma.de", "Max@Firma.de", "c@firma.de"})
        named.setCell(named.appendRecipient(), kAddress, QString::fromLatin1(address));
    // Row 1 contains the text but row 3 equals it when case is ignored, so row 3 wins; rows 0 to 3
    // are sent and row 4 is not.
    EXPECT_EQ(SetStart(named, QStringLiteral("max@firma.de")), 3);
    EXPECT_EQ(named.status(3), kStatusSent);
    EXPECT_EQ(named.status(4), QString());
    EXPECT_EQ(SetStart(named, QStringLiteral("firma")), 0) << "otherwise the first row containing the text";
}

TEST(Scheduling, ScheduledRunStartsAtItsMoment)
{
    // Time is scaled by 1000, as the factor 500 elsewhere turns 120 s into 240 ms, so the wait for
    // the chosen moment stays short.
    EnvironmentScope fast(1000.0);
    ScriptedSmtpServer server(GreetingSteps() + AcceptedMessageSteps() + QList<SmtpStep>{{"QUIT", "221 bye\r\n"}});
    DocumentRun run;
    run.prefs = withoutReport();
    run.prepare(server.port(), 1);
    ASSERT_TRUE(run.sender->checkBeforeSchedule());
    // 09:30 counts as past here and 09:50 as still ahead; a refused moment leaves the sender idle.
    EXPECT_FALSE(run.sender->schedule(QDateTime(QDate(2026, 3, 15), QTime(9, 30)))) << "a moment in the past";
    EXPECT_FALSE(run.sender->isSending());

    const QDateTime at(QDate(2026, 3, 15), QTime(9, 50));
    ASSERT_TRUE(run.sender->schedule(at));
    // Scheduling writes one status line, and the log holds exactly that line.
    EXPECT_TRUE(run.doc.statusMessage.startsWith(QStringLiteral("Eingeplant für den 15 Mar 2026 @ 09:50"))) << run.doc.statusMessage.toStdString();
    EXPECT_EQ(run.doc.logText, run.doc.statusMessage);
    EXPECT_EQ(run.sender->runState(), RunState::Scheduled);
    // While the run waits, the send button offers cancelling.
    EXPECT_EQ(run.sender->PushSendCancel(), QStringLiteral("Abbrechen"));
    run.sender->send(NormalRun, true); // refused while waiting
    EXPECT_EQ(server.connections, 0);
    // A second schedule dialog neither starts the run sooner nor moves it.
    EXPECT_FALSE(run.sender->schedule(QDateTime(QDate(2026, 3, 15), QTime(9, 30))));
    EXPECT_EQ(run.sender->ScheduleDate, at);

    ASSERT_TRUE(waitUntil([&] { return run.ended > 0; }));
    EXPECT_TRUE(server.failure.isEmpty()) << server.failure.toStdString();
    EXPECT_EQ(server.messages.size(), 1);
    // The start time kept for the report is no earlier than the chosen moment.
    EXPECT_GE(run.sender->Report_StartDate, at) << "not before its moment";
    EXPECT_FALSE(run.sender->isScheduled());
    EXPECT_EQ(run.doc.recipientList.status(0), kStatusSent);
}

TEST(Scheduling, CancelWhileWaitingEndsLikeARunThatSentNothing)
{
    EnvironmentScope fast(1000.0);
    ScriptedSmtpServer server({});
    DocumentRun run;
    run.prefs = withoutReport();
    run.prepare(server.port(), 1);
    // Figures of an earlier run must not show up in this one's report.
    run.sender->SMTP_TotalMailSent = 40;
    run.sender->totalEntries = 50;
    ASSERT_TRUE(run.sender->schedule(QDateTime(QDate(2026, 3, 16), QTime(8, 0))));
    run.sender->cancel();
    ASSERT_TRUE(waitUntil([&] { return run.ended > 0; }));
    EXPECT_FALSE(run.sender->isScheduled());
    EXPECT_FALSE(run.sender->isSending());
    EXPECT_EQ(server.connections, 0);
    // Despite the 40 and 50 set above, the delivery figures read 0/0/0.
    EXPECT_EQ(run.sender->DeliveryStatus, QStringLiteral("0/0/0"));
    // Cancelling ends the wait like a run: no connection is made, and the log closes with the
    // canceling and finished status lines.
    EXPECT_TRUE(run.doc.logText.contains(QStringLiteral(" ~ Status: Canceling process...\r")));
    EXPECT_TRUE(run.doc.logText.endsWith(QStringLiteral(" ~ Status: Finished.\r")));
}

// The dialog proposes the present minute from its 45th on ("10:45" at
// 10:45:59): that minute is due at the next tick, not refused as past.
TEST(Scheduling, ThePresentMinuteIsDueAndAnEarlierOneIsPast)
{
    // Scale 0 stops the clock at 09:45:30, so 09:45 is the present minute and 09:44 a past one.
    EnvironmentScope stopped(0.0, QDateTime(QDate(2026, 3, 15), QTime(9, 45, 30)));
    ScriptedSmtpServer server({});
    DocumentRun run;
    run.prepare(server.port(), 1);
    EXPECT_FALSE(run.sender->schedule(QDateTime(QDate(2026, 3, 15), QTime(9, 44))));
    run.sender->SendRetries = 1000; // an earlier run's fatal reply
    ASSERT_TRUE(run.sender->schedule(QDateTime(QDate(2026, 3, 15), QTime(9, 45))));
    // Accepting the moment clears SendRetries, here from 1000 to 0.
    EXPECT_EQ(run.sender->SendRetries, 0) << "the automatic resume is not held back";
    run.sender->cancel();
    ASSERT_TRUE(waitUntil([&] { return run.ended > 0; }));
}
