// The delivery journal: statuses recorded during a run come back when the
// document is reopened without having been saved, and a save retires them.
#include "DocumentFixture.h"
#include "recipients/RecipientList.h"
#include "recipients/RowStatuses.h"
#include "storage/DeliveryJournal.h"

using namespace recipients;
using storage::DeliveryJournal;

namespace {
class DeliveryJournalTest : public DocumentFixture {
protected:
    /// Saves a document with rows for `addresses` as kFile; returns its path.
    QString saveList(const QStringList& addresses)
    {
        MailDocument doc;
        for (const QString& address : addresses)
            doc.recipientList.setCell(doc.recipientList.appendRecipient(), kAddress, address);
        save(doc, kFile);
        return doc.filePath;
    }
    static QString statuses(const MailDocument& doc) { return rowStatuses(doc.recipientList).join(u','); }

    static inline const QString kFile = QStringLiteral("rundbrief.brv");
};
} // namespace

TEST_F(DeliveryJournalTest, ReopeningShowsWhatTheRunRecorded)
{
    const QString file = saveList({"a@example.org", "b@example.org", "c@example.org", "d@example.org"});
    {
        DeliveryJournal journal;
        ASSERT_TRUE(journal.record(file, 0, QStringLiteral("a@example.org"), QStringLiteral("Sent")));
        ASSERT_TRUE(journal.record(file, 1, QStringLiteral("b@example.org"), QStringLiteral("Failed")));
        // The row moved (a row above it was removed before the run): found by address.
        ASSERT_TRUE(journal.record(file, 7, QStringLiteral("D@example.org"), QStringLiteral("Sent")));
        // A row the saved file does not have: skipped.
        ASSERT_TRUE(journal.record(file, 9, QStringLiteral("new@example.org"), QStringLiteral("Sent")));
    }
    // The crash cut the last line in half: it does not count.
    QFile cut(DeliveryJournal::PathFor(file));
    ASSERT_TRUE(cut.open(QIODevice::Append));
    cut.write("Sent\t2\tc@exa");
    cut.close();

    MailDocument doc;
    ASSERT_TRUE(load(doc, kFile).ok);
    EXPECT_EQ(statuses(doc), QStringLiteral("Sent,Failed,,Sent"));
    EXPECT_EQ(doc.recipientList.picture(3), RowPicture::IconSent);
    EXPECT_TRUE(doc.unsavedChanges) << "the window asks to save the folded-in statuses";
    EXPECT_TRUE(QFile::exists(DeliveryJournal::PathFor(file))) << "kept until the document holds them";

    ASSERT_TRUE(storage::saveDocument(doc, Preferences()).ok);
    EXPECT_FALSE(QFile::exists(DeliveryJournal::PathFor(file)));
    MailDocument again;
    ASSERT_TRUE(load(again, kFile).ok);
    EXPECT_EQ(statuses(again), QStringLiteral("Sent,Failed,,Sent"));
    EXPECT_FALSE(again.unsavedChanges);
}

TEST_F(DeliveryJournalTest, AnUnwritableJournalIsReported)
{
    DeliveryJournal journal;
    EXPECT_FALSE(journal.record(path(QStringLiteral("kein/ordner.brv")), 0, QStringLiteral("a@example.org"),
                                QStringLiteral("Sent")));
}

TEST_F(DeliveryJournalTest, StatusesConfirmedAfterASaveInTheMiddleOfARunSurvive)
{
    const QString file = saveList({"a@example.org", "b@example.org"});
    MailDocument doc;
    ASSERT_TRUE(load(doc, kFile).ok);
    DeliveryJournal journal; // the run's, open across the save
    doc.recipientList.setStatus(0, QStringLiteral("Sent"), RowPicture::IconSent);
    ASSERT_TRUE(journal.record(file, 0, QStringLiteral("a@example.org"), QStringLiteral("Sent")));
    ASSERT_TRUE(storage::saveDocument(doc, Preferences()).ok); // the user saves while sending
    ASSERT_TRUE(journal.record(file, 1, QStringLiteral("b@example.org"), QStringLiteral("Sent")));
    // The program dies here, before the next save.
    MailDocument reopened;
    ASSERT_TRUE(load(reopened, kFile).ok);
    EXPECT_EQ(statuses(reopened), QStringLiteral("Sent,Sent"));
}

// Lines that no longer name their row (the list changed before the run)
// go to the nearest row with the address that no other line has taken.
TEST_F(DeliveryJournalTest, RecipientsSharingAnAddressKeepTheirOwnStatus)
{
    const QString file = saveList({"a@example.org", "y@example.org", "y@example.org", "y@example.org", "z@example.org"});
    {
        DeliveryJournal journal;
        const QString y = QStringLiteral("y@example.org");
        ASSERT_TRUE(journal.record(file, 2, y, QStringLiteral("Sent")));   // names its row
        ASSERT_TRUE(journal.record(file, 6, y, QStringLiteral("Failed"))); // row 3, the nearest before 6
        ASSERT_TRUE(journal.record(file, 6, y, QStringLiteral("Sent")));   // the same recipient, sent on retry
        ASSERT_TRUE(journal.record(file, 9, y, QStringLiteral("Failed"))); // 2 and 3 are taken: row 1
    }
    MailDocument doc;
    ASSERT_TRUE(load(doc, kFile).ok);
    EXPECT_EQ(statuses(doc), QStringLiteral(",Failed,Sent,Sent,"));
}

// Statuses changed since the last save (here: reset) are what a run starts
// from; after a crash they come back as the run found them, not as the file
// or an earlier run's lines had them.
TEST_F(DeliveryJournalTest, ARunStartsFromItsOwnStatusesNotTheFiles)
{
    saveList({"a@example.org", "b@example.org", "c@example.org"});
    MailDocument doc;
    ASSERT_TRUE(load(doc, kFile).ok);
    for (int row = 0; row < 3; ++row)
        doc.recipientList.setStatus(row, kStatusSent, RowPicture::IconSent);
    ASSERT_TRUE(storage::saveDocument(doc, Preferences()).ok); // everyone sent, saved
    {
        DeliveryJournal journal;
        // An unsaved run marks c failed; then the user resets b and c and
        // sends again; the new run reaches b, and the program dies.
        ASSERT_TRUE(journal.record(doc.filePath, 2, QStringLiteral("c@example.org"), kStatusFailed));
        doc.recipientList.setStatus(1, QString(), RowPicture::IconRecipient);
        doc.recipientList.setStatus(2, QString(), RowPicture::IconRecipient);
        ASSERT_TRUE(journal.recordStart(doc.filePath, doc.recipientList));
        ASSERT_TRUE(journal.record(doc.filePath, 1, QStringLiteral("b@example.org"), kStatusSent));
    }
    MailDocument reopened;
    ASSERT_TRUE(load(reopened, kFile).ok);
    EXPECT_EQ(statuses(reopened), QStringLiteral("Sent,Sent,")) << "c would never get the new mailing";
    EXPECT_EQ(reopened.recipientList.picture(2), RowPicture::IconRecipient);
}

TEST_F(DeliveryJournalTest, ADocumentOpenedThroughALinkHasTheJournalOfItsFile)
{
    saveList({"a@example.org", "b@example.org"});
    const QString linked = path(QStringLiteral("Verweis.brv"));
    ASSERT_TRUE(QFile::link(path(kFile), linked));
    {
        // The window opened it through a link...
        DeliveryJournal journal;
        ASSERT_TRUE(journal.record(linked, 0, QStringLiteral("a@example.org"), QStringLiteral("Sent")));
    }
    // ...and `brevora --send` by its real path after a crash.
    MailDocument doc;
    ASSERT_TRUE(load(doc, kFile).ok);
    EXPECT_EQ(statuses(doc), QStringLiteral("Sent,"));
    ASSERT_TRUE(storage::saveDocument(doc, Preferences()).ok);
    EXPECT_FALSE(QFile::exists(DeliveryJournal::PathFor(linked)));
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("*.journal")}, QDir::Files), QStringList());
}

TEST_F(DeliveryJournalTest, AJournalOfAFileReplacedSinceIsDroppedNotApplied)
{
    const QString file = saveList({"a@example.org", "b@example.org", "c@example.org"});
    {
        DeliveryJournal journal;
        ASSERT_TRUE(journal.record(file, 0, QStringLiteral("a@example.org"), QStringLiteral("Sent")));
    }
    // Closed with "Nicht sichern"; then next month's mailing to the same
    // people is copied over the file from outside. It has the same length:
    // only the time it was written tells the files apart.
    QByteArray next = readFile(file);
    const qsizetype at = next.indexOf("c@example.org");
    ASSERT_GE(at, 0);
    next[at] = 'd';
    writeFile(file, next);
    QFile replaced(file);
    ASSERT_TRUE(replaced.open(QIODevice::ReadWrite));
    ASSERT_TRUE(replaced.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    replaced.close();

    MailDocument doc;
    ASSERT_TRUE(load(doc, kFile).ok);
    EXPECT_EQ(statuses(doc), QStringLiteral(",,")) << "a@example.org would never get the new mailing";
    EXPECT_FALSE(doc.unsavedChanges);
    EXPECT_FALSE(QFile::exists(DeliveryJournal::PathFor(file)));

    // A run on the new file keeps a journal of its own.
    {
        DeliveryJournal journal;
        ASSERT_TRUE(journal.record(file, 1, QStringLiteral("b@example.org"), QStringLiteral("Sent")));
    }
    MailDocument again;
    ASSERT_TRUE(load(again, kFile).ok);
    EXPECT_EQ(statuses(again), QStringLiteral(",Sent,"));
}
