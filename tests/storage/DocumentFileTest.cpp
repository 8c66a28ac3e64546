/*
 * Tests that the mail document file keeps every field when saved and reopened, byte for byte where
 * possible. They also check that line ends are unified, that control characters are flattened so
 * they cannot shift fields, and that the password leaves the file for the secret store. The
 * password tests cover stores that are missing, unreachable or slow to answer. Further tests check
 * the settings that keep the list and log out of the file, failed saves that must leave the old
 * file whole, the proposed save name, and an exception thrown inside save or open. The TEST_F
 * cases share the fixture's save, load, prefs and secrets.
 */
#include "DocumentFixture.h"
#include "TestStores.h"
#include "storage/PasswordMoves.h"

#include "recipients/RecipientList.h"

using namespace recipients;

namespace {

// Fills each cell of a new row with text built from the first name, so every column can be told
// apart after a reload. Optional column c gets the name followed by c, so Zoë's last optional cell
// reads "Zoë23". Returns the new row.
int addRecipient(RecipientList& list, const QString& first, const QString& address, const QString& status,
                 bool checked)
{
    const int row = list.appendRecipient();
    list.setCell(row, kFirstName, first);
    list.setCell(row, kAddress, address);
    list.setCell(row, kLastName, QStringLiteral("Nachname ") + first);
    list.setCell(row, kCompany, QStringLiteral("Firma ") + first);
    list.setCell(row, kDetailText, QStringLiteral("Detail ") + first);
    list.setCell(row, kReserved, QStringLiteral("res"));
    for (int c = kOptFirst; c <= kOptLast; ++c)
        list.setCell(row, c, first + QString::number(c));
    // The picture set here is IconRecipient for every status. The reload test checks which picture
    // the loader derives from the status instead.
    list.setStatus(row, status, RowPicture::IconRecipient);
    list.setChecked(row, checked);
    return row;
}

// A document with every field away from its default.
void fill(MailDocument& doc, const QString& attachment)
{
    doc.accountId = QStringLiteral("Konto Süd");
    doc.smtpHost = QStringLiteral("smtp.example.org:2525");
    doc.popHost = QStringLiteral("pop.example.org");
    doc.smtpTls = TlsChoice::TlsV1;
    doc.popTls = TlsChoice::SslV2;
    doc.userName = QStringLiteral("anna");
    doc.senderName = QStringLiteral("Anna Öztürk");
    doc.senderAddress = QStringLiteral("anna@example.org");
    doc.replyTo = QStringLiteral("antwort@example.org");
    doc.subject = QStringLiteral("Frühjahr – Angebote für [Vorname]");
    doc.body = QStringLiteral("Hallo [Vorname],\r\r\tmit Tab\rłódź 日本\rletzte Zeile");
    doc.signature = QStringLiteral("Anna\rTel.\t0123 456");
    doc.priority = 1;
    doc.mailFormat = MailFormat::TextAndHtml;
    doc.attachmentEncoding = AttachmentEncoding::BinHex;
    doc.connections = 7;
    doc.groupSizeItem = 15;  // "300", row code 50
    doc.groupPauseItem = 3;  // "00:03", row code 50
    doc.precedence = 2;
    doc.defaultToHeader = QStringLiteral("Kunden");
    doc.windowWidth = 900;
    doc.windowHeight = 700;
    // 27 widths, the length NormaliseColumnWidths grows shorter lists to, so loading leaves this
    // value unchanged.
    doc.columnWidths = QStringLiteral("60,142,142,142,180,180,180,180,180,180,180,180,180,180,180,180,180,180,180,180,180,180,180,180,0,0,0");
    doc.backgroundColor = {250, 240, 1};
    // Tags 1 to 20 are filled, and index 0 keeps its default.
    for (int i = 1; i <= 20; ++i)
        doc.optionalTagNames[size_t(i)] = QStringLiteral("Feld%1").arg(i);
    doc.personalised = false;
    doc.returnReceipt = true;
    doc.authentication = Authentication::SmtpAuth;
    doc.smtpAuthMechanism = SmtpAuthMechanism::CramMd5;
    doc.logToFile = true;
    // Written as "DeliveryEncoding 7", the third line of the saved file.
    doc.characterSet = 7;
    doc.addAttachment(QStringLiteral("preise.pdf"), attachment);
    doc.attachmentsShown = true;
    // The log holds a CR and a tab, both of which must survive inside /log lines.
    doc.logText = QStringLiteral("[01] 3/5 09:00:00 --> Verbinden\r[01] 3/5 09:00:01 \t250 OK");
    RecipientList& list = doc.recipientList;
    addRecipient(list, QStringLiteral("Jörg"), QStringLiteral("joerg@example.org"), QString(), true);
    addRecipient(list, QStringLiteral("Eva"), QStringLiteral("eva@example.org"), QStringLiteral("Sent"), true);
    const int failed = addRecipient(list, QStringLiteral("Zoë"), QStringLiteral("zoe@example.org"), QStringLiteral("Failed"), false);
    list.expand(failed); // its detail row is shown but never saved
    addRecipient(list, QStringLiteral("Li"), QStringLiteral("li@example.org"), QString(), false);
}

} // namespace

TEST_F(DocumentFixture, SaveAndReopenKeepsEveryFieldByteForByte)
{
    writeFile(path("preise.pdf"), "%PDF-1.4");
    MailDocument doc;
    fill(doc, path("preise.pdf"));
    // A successful save clears unsavedChanges.
    const QByteArray first = save(doc);
    EXPECT_FALSE(doc.unsavedChanges);
    EXPECT_FALSE(first.contains('\n'));
    // These three lines open the file in this order. ISOEncoding is always UTF8 in files written
    // here.
    EXPECT_TRUE(first.startsWith("FileVersion\t2\rISOEncoding\tUTF8\rDeliveryEncoding\t7\r"));
    // Items 15 and 3 are both stored as row code 50.
    EXPECT_TRUE(first.contains("\rGroupedBy\t50\rInterval\t50\r"));
    // The detail row is not a /recip line, so it is not counted either.
    EXPECT_TRUE(first.contains("\rLines\t5\rRecipients\t4\rRecipientLines\t4\r"));
    // The second body line is empty and the third begins with a tab. The tab after "/body" is the
    // separator, so the next tab belongs to the text.
    EXPECT_TRUE(first.contains("\r/body\t\tmit Tab\r"));
    EXPECT_TRUE(first.contains("\r/sig\tTel.\t0123 456\r"));
    EXPECT_FALSE(first.contains("Detail Zo\xC3\xAB\t\t")); // no detail row line

    MailDocument back;
    ASSERT_TRUE(load(back).ok);
    EXPECT_EQ(back.accountId, doc.accountId);
    EXPECT_EQ(back.smtpHost, doc.smtpHost);
    EXPECT_EQ(back.popHost, doc.popHost);
    EXPECT_EQ(back.smtpTls, TlsChoice::TlsV1);
    EXPECT_EQ(back.popTls, TlsChoice::SslV2);
    EXPECT_EQ(back.senderName, doc.senderName);
    EXPECT_EQ(back.replyTo, doc.replyTo);
    EXPECT_EQ(back.subject, doc.subject);
    EXPECT_EQ(back.body, doc.body);
    EXPECT_EQ(back.signature, doc.signature);
    EXPECT_EQ(back.groupSizeItem, 15);
    EXPECT_EQ(back.groupPauseItem, 3);
    EXPECT_EQ(back.connections, 7);
    EXPECT_EQ(back.authentication, Authentication::SmtpAuth);
    EXPECT_FALSE(back.personalised);
    EXPECT_EQ(back.backgroundColor, doc.backgroundColor);
    EXPECT_EQ(back.optionalTagNames, doc.optionalTagNames);
    EXPECT_EQ(back.logText, doc.logText);
    ASSERT_EQ(back.attachments.size(), 1u);
    EXPECT_EQ(back.attachments[0].file, path("preise.pdf"));
    EXPECT_TRUE(back.attachmentsShown);

    const RecipientList& list = back.recipientList;
    ASSERT_EQ(list.rowCount(), 4);
    EXPECT_EQ(list.gCheckedRecipients(), 2);
    EXPECT_EQ(list.cell(2, kFirstName), QStringLiteral("Zoë"));
    EXPECT_EQ(list.cell(2, kCompany), QStringLiteral("Firma Zoë"));
    EXPECT_EQ(list.cell(2, kDetailText), QStringLiteral("Detail Zoë"));
    EXPECT_EQ(list.cell(2, kOptLast), QStringLiteral("Zoë23"));
    EXPECT_EQ(list.cell(2, kReserved), QStringLiteral("res"));
    // Pictures come from status: empty gives IconRecipient, "Sent" gives IconSent and "Failed"
    // gives IconStop.
    EXPECT_EQ(list.picture(0), RowPicture::IconRecipient);
    EXPECT_EQ(list.picture(1), RowPicture::IconSent);
    EXPECT_EQ(list.picture(2), RowPicture::IconStop);
    EXPECT_FALSE(list.isChecked(2));
    EXPECT_TRUE(list.gAddressBase.contains(QStringLiteral("EVA@example.org")));

    // saveDocument(loadDocument(f)) is f, byte for byte (with the same
    // row expanded, as "Recipients" counts detail rows).
    back.recipientList.expand(2);
    EXPECT_EQ(save(back, QStringLiteral("again.brv")), first);
}

TEST_F(DocumentFixture, BodyAndSignatureLineEndsSurviveExactly)
{
    // The line count is the number of CRs plus one, except for an empty text, which has 0. "a\r"
    // has 2 lines and "\r\rx\r" has 4.
    const struct { const char* body; int lines; } cases[] = {
        {"", 0}, {"a", 1}, {"a\r", 2}, {"\r", 2}, {"a\r\rb", 3}, {"\r\rx\r", 4},
    };
    for (const auto& c : cases) {
        MailDocument doc;
        doc.body = QString::fromUtf8(c.body);
        doc.signature = QString::fromUtf8(c.body);
        const QByteArray file = save(doc);
        EXPECT_TRUE(file.contains("\rLines\t" + QByteArray::number(c.lines) + '\r')) << c.body;
        // An empty body writes no /body line at all.
        EXPECT_EQ(file.contains("/body"), c.lines > 0);
        MailDocument back;
        ASSERT_TRUE(load(back).ok);
        // The bytes are shown as hex, because CRs would garble the test output.
        EXPECT_EQ(back.body, doc.body) << "body " << QByteArray(c.body).toHex().constData();
        EXPECT_EQ(back.signature, doc.signature) << "signature " << QByteArray(c.body).toHex().constData();
    }
    // Editors may hand over LF or CR LF; the file only ever holds CR.
    MailDocument doc;
    // A CR LF pair and a lone LF each become one CR.
    doc.body = QStringLiteral("a\r\nb\nc");
    EXPECT_FALSE(save(doc).contains('\n'));
    MailDocument back;
    load(back);
    EXPECT_EQ(back.body, QStringLiteral("a\rb\rc"));
}

TEST_F(DocumentFixture, PasswordGoesToTheStoreNeverTheFile)
{
    MailDocument doc;
    doc.userName = QStringLiteral("anna");
    doc.smtpHost = QStringLiteral("smtp.example.org");
    doc.setPassword(QStringLiteral("geheim äö"));
    const QByteArray file = save(doc);
    // The POPPassword key is still written, but always empty.
    EXPECT_TRUE(file.contains("\rPOPPassword\t\r"));
    EXPECT_FALSE(file.contains("geheim"));
    // The store key is "document:" + user name + "@" + SMTP host + "|".
    EXPECT_EQ(secrets.held(QStringLiteral("document:anna@smtp.example.org|")), QStringLiteral("geheim äö"));

    // Reopened, the password comes back from the store when it is needed.
    MailDocument back;
    load(back);
    // Loading does not read the store. The password stays empty until fetchPassword is called,
    // which runs its callback once the store has answered.
    EXPECT_TRUE(back.password().isEmpty());
    bool fetched = false;
    back.fetchPassword([&] { fetched = true; });
    EXPECT_TRUE(fetched);
    EXPECT_EQ(back.password(), QStringLiteral("geheim äö"));

    // Emptying the password removes the entry at the next save.
    back.setPassword(QString());
    save(back);
    // Saving with an empty password removes the entry under the document's current key.
    EXPECT_FALSE(secrets.held(back.passwordKey()).has_value());
}

TEST_F(DocumentFixture, ThePasswordFollowsAChangedAccountOrHost)
{
    MailDocument doc;
    doc.userName = QStringLiteral("anna");
    doc.smtpHost = QStringLiteral("smtp.example.org");
    doc.setPassword(QStringLiteral("geheim"));
    save(doc);
    // Another document's password already sits under the smtp3 key.
    secrets.write(QStringLiteral("document:anna@smtp3.example.org|"), QStringLiteral("andere"), [](QString) {});

    const struct { const char* host; const char* expected; } cases[] = {
        {"smtp2.example.org", "geheim"}, // carried over
        {"smtp3.example.org", "andere"}, // another document's password stays
    };
    // Each case reloads the original file, changes only the host and saves under its own name, so
    // the cases do not affect each other.
    for (const auto& c : cases) {
        MailDocument reopened;
        load(reopened);
        reopened.smtpHost = QString::fromUtf8(c.host);
        save(reopened, QStringLiteral("doc-%1.brv").arg(QString::fromUtf8(c.host)));
        // For smtp2 the password is copied to the new key. For smtp3 the existing entry is kept
        // and not overwritten.
        EXPECT_EQ(secrets.held(reopened.passwordKey()), QString::fromUtf8(c.expected)) << c.host;
        EXPECT_EQ(secrets.held(QStringLiteral("document:anna@smtp.example.org|")), QStringLiteral("geheim"))
            << "the old entry may serve other documents";
    }
}

TEST_F(DocumentFixture, OldClearPasswordIsUsedAndMovesToTheStore)
{
    writeFile(path("old.brv"), "FileVersion\t2\rSMTPHost\th\rPOPID\tu\rPOPPassword\talt\rSubject\tx\r");
    MailDocument doc;
    ASSERT_TRUE(load(doc, QStringLiteral("old.brv")).ok);
    // A clear password from an older file is used as the document's password.
    EXPECT_EQ(doc.password(), QStringLiteral("alt"));
    EXPECT_FALSE(doc.unsavedChanges) << "opening never rewrites the user's file";
    EXPECT_TRUE(readFile(path("old.brv")).contains("alt"));
    // Saving moves it: the file gets an empty POPPassword, and the store gets it under a key built
    // from POPID and SMTPHost.
    EXPECT_TRUE(save(doc, QStringLiteral("old.brv")).contains("\rPOPPassword\t\r"));
    EXPECT_EQ(secrets.held(QStringLiteral("document:u@h|")), QStringLiteral("alt"));
    // The move does not mark the document as changed.
    EXPECT_FALSE(doc.unsavedChanges);
}

TEST_F(DocumentFixture, OldClearPasswordStaysInTheFileUntilTheStoreHasIt)
{
    writeFile(path("old.brv"), "FileVersion\t2\rSMTPHost\th\rPOPID\tu\rPOPPassword\talt\rSubject\tx\r");
    UnreachableStore unreachable;
    // While no store can be reached, saving keeps the old clear password in the file so it is not
    // lost.
    SecretStore::install(&unreachable);
    MailDocument doc;
    ASSERT_TRUE(load(doc, QStringLiteral("old.brv")).ok);
    EXPECT_TRUE(save(doc, QStringLiteral("old.brv")).contains("\rPOPPassword\talt\r"));
    // A password for this session only never reaches the file.
    doc.setPassword(QStringLiteral("nur-heute"), false);
    EXPECT_TRUE(save(doc, QStringLiteral("old.brv")).contains("\rPOPPassword\talt\r"));

    // The store is back but answers later: the file keeps the password
    // until the store has it, then the document asks to be saved, and a
    // command that exits meanwhile waits for the answer.
    LaterStore later;
    SecretStore::install(&later);
    MailDocument reopened;
    ASSERT_TRUE(load(reopened, QStringLiteral("old.brv")).ok);
    EXPECT_TRUE(save(reopened, QStringLiteral("old.brv")).contains("\rPOPPassword\talt\r"));
    // Each save starts one write to the store; it stays pending until the store answers.
    EXPECT_EQ(storage::PendingPasswordMoves(), 1) << "one write per save";
    later.answer();
    EXPECT_EQ(storage::PendingPasswordMoves(), 0);
    EXPECT_EQ(later.held(QStringLiteral("document:u@h|")), QStringLiteral("alt"));
    // Once the store has the password, the document is marked changed, so the next save drops the
    // clear copy.
    EXPECT_TRUE(reopened.unsavedChanges);
    EXPECT_TRUE(save(reopened, QStringLiteral("old.brv")).contains("\rPOPPassword\t\r"));
    // Put the fixture's store back so later steps and tests use it.
    SecretStore::install(&secrets);

    // A password the user types never goes into the file, not even in
    // place of an older file's.
    MailDocument typed;
    writeFile(path("old.brv"), "FileVersion\t2\rSMTPHost\th\rPOPID\tu\rPOPPassword\talt\rSubject\tx\r");
    SecretStore::install(&unreachable);
    ASSERT_TRUE(load(typed, QStringLiteral("old.brv")).ok);
    // A typed password replaces "alt" in the document. Even with no reachable store, the file gets
    // an empty POPPassword.
    typed.setPassword(QStringLiteral("neu"));
    const QByteArray written = save(typed, QStringLiteral("old.brv"));
    EXPECT_TRUE(written.contains("\rPOPPassword\t\r"));
    EXPECT_FALSE(written.contains("neu"));
    SecretStore::install(&secrets);
}

TEST_F(DocumentFixture, SettingsDecideWhetherListAndLogAreKept)
{
    MailDocument doc;
    doc.recipientList.appendRecipient();
    doc.logText = QStringLiteral("log");
    // 0 turns off saving of the list and of the log.
    prefs.saveRecipientList = 0;
    prefs.saveConnectionLog = 0;
    const QByteArray file = save(doc);
    EXPECT_FALSE(file.contains("/recip"));
    EXPECT_FALSE(file.contains("/log"));
    MailDocument back;
    load(back);
    EXPECT_EQ(back.recipientList.rowCount(), 0);
    EXPECT_TRUE(back.logText.isEmpty());
}

TEST_F(DocumentFixture, ControlCharactersCannotShiftFields)
{
    MailDocument doc;
    const int row = doc.recipientList.appendRecipient();
    doc.recipientList.setCell(row, kFirstName, QStringLiteral("x\tother@evil.example"));
    doc.recipientList.setCell(row, kAddress, QStringLiteral("real@example.org"));
    doc.subject = QStringLiteral("Zeile 1\rZeile 2\tTab");
    save(doc);
    MailDocument back;
    load(back);
    // CR and tab in a one-line field become spaces, so the subject cannot start a new key line.
    EXPECT_EQ(back.subject, QStringLiteral("Zeile 1 Zeile 2 Tab"));
    // The tab in the cell becomes a space, so the rest of the text stays in the first-name cell
    // and the address keeps its own column.
    EXPECT_EQ(back.recipientList.cell(0, kFirstName), QStringLiteral("x other@evil.example"));
    EXPECT_EQ(back.recipientList.cell(0, kAddress), QStringLiteral("real@example.org"));
}

TEST_F(DocumentFixture, LockedFileIsNotWrittenAndFailedSaveKeepsTheOldFile)
{
    MailDocument doc;
    doc.subject = QStringLiteral("neu");
    doc.unsavedChanges = true;
    writeFile(path("locked.brv"), "FileVersion\t2\rSubject\talt\r");
    // Only the owner's read right is left, so the file cannot be written.
    QFile::setPermissions(path("locked.brv"), QFileDevice::ReadOwner);
    doc.filePath = path("locked.brv");
    storage::SaveResult r = storage::saveDocument(doc, prefs);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.locked);
    // A read-only file is reported as locked and given this message, and unsavedChanges stays set.
    EXPECT_EQ(r.message, QStringLiteral("Kann nicht Datei sichern. [Read only]"));
    EXPECT_TRUE(doc.unsavedChanges);
    EXPECT_EQ(readFile(path("locked.brv")), "FileVersion\t2\rSubject\talt\r");

    doc.filePath = path("missing-folder/doc.brv");
    r = storage::saveDocument(doc, prefs);
    EXPECT_FALSE(r.ok);
    // A folder that does not exist gives error number 101 with the "File not found" reason.
    EXPECT_EQ(r.errorNumber, 101);
    EXPECT_EQ(r.message, QStringLiteral("Error 101 Unable to save file.\r\rReason: File not found."));
    EXPECT_TRUE(doc.unsavedChanges);

    // A write that stops half-way, as on a full disk, leaves the old file whole.
    writeFile(path("full.brv"), "FileVersion\t2\rSubject\talt\r");
    doc.filePath = path("full.brv");
    doc.body = QString(4096, u'x');
    {
        // The limit holds only inside these braces. Writes beyond 512 bytes fail, while the
        // 4096-character body needs more.
        const FileSizeLimit limit(512);
        r = storage::saveDocument(doc, prefs);
    }
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(readFile(path("full.brv")), "FileVersion\t2\rSubject\talt\r");
    EXPECT_TRUE(doc.unsavedChanges);

    // The path in error 102's message loses its backslash, so "/a\\b" appears as '/ab'.
    EXPECT_TRUE(storage::SaveErrorMessage(102, QStringLiteral("/a\\b")).endsWith(
        "Reason: Destination directory '/ab' has wrong privileges or is set as Read Only. Please repair "
        "privileges on your computer or set this folder as Read/Write."));
}

// A non-empty first argument is trimmed and used. Otherwise the second is cut at " | " or " [" and
// a trailing number is dropped, so "ohne Titel 2" gives "ohne Titel". With both empty the result
// is "ohne Titel".
TEST(DocumentFile, ProposedSaveName)
{
    EXPECT_EQ(storage::ProposedSaveName(QStringLiteral("  Rundbrief März "), QStringLiteral("x")), QStringLiteral("Rundbrief März"));
    EXPECT_EQ(storage::ProposedSaveName(QString(), QStringLiteral("Kunden | Test Mod – 3/10")), QStringLiteral("Kunden"));
    EXPECT_EQ(storage::ProposedSaveName(QString(), QStringLiteral("Kunden [Read only]")), QStringLiteral("Kunden"));
    EXPECT_EQ(storage::ProposedSaveName(QString(), QStringLiteral("ohne Titel 2")), QStringLiteral("ohne Titel"));
    EXPECT_EQ(storage::ProposedSaveName(QString(), QString()), QStringLiteral("ohne Titel"));
}

TEST_F(DocumentFixture, AFailureInsideSaveOrOpenIsToldAndLeavesTheFileAsItWas)
{
    MailDocument doc;
    for (int i = 0; i < 2000; ++i)
        doc.recipientList.setCell(doc.recipientList.appendRecipient(), recipients::kAddress,
                                QStringLiteral("r%1@example.org").arg(i));
    const QByteArray before = save(doc);
    // Passed as the callback that saveDocument and loadDocument take. It throws whenever it is
    // called.
    const auto failing = [](qint64, qint64) -> bool { throw std::out_of_range("row"); };

    doc.subject = QStringLiteral("Geändert");
    // The exception is caught inside saveDocument and reported as an internal error. The file on
    // disk keeps the bytes of the earlier save.
    const storage::SaveResult saved = storage::saveDocument(doc, Preferences(), failing);
    EXPECT_FALSE(saved.ok);
    EXPECT_EQ(saved.message, QStringLiteral("Das Dokument konnte wegen eines internen Fehlers nicht gesichert "
                                            "werden. Die Datei ist unverändert."));
    EXPECT_EQ(readFile(doc.filePath), before);

    MailDocument opened;
    opened.filePath = doc.filePath;
    // Opening with the same throwing callback fails with the internal-error message for opening.
    const storage::LoadResult loaded = storage::loadDocument(opened, failing);
    EXPECT_FALSE(loaded.ok);
    EXPECT_EQ(loaded.message, QStringLiteral("Das Dokument konnte wegen eines internen Fehlers nicht geöffnet werden."));
}
