#include "CommandLine.h"
#include "DocumentController.h"
#include "StopSignals.h"

#include "engine/MailSender.h"
#include "engine/RunSetup.h"
#include "platform/FailureGuard.h"
#include "platform/UserInteraction.h"
#include "recipients/RecipientList.h"
#include "storage/Preferences.h"
#include "storage/DeliveryJournal.h"
#include "storage/DocumentFile.h"
#include "storage/MailDocument.h"
#include "platform/Text.h"

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <unistd.h>

namespace cli {

namespace {
const QString kShow = QStringLiteral("--show");
const QString kRecipients = QStringLiteral("--recipients");
const QString kSend = QStringLiteral("--send");

const char* const kUsage = "Aufruf: brevora [DATEI.brv ...]\n"
                           "        brevora --show DATEI.brv | --recipients DATEI.brv\n"
                           "        brevora --send DATEI.brv [--test] [--no-save | --forget-sent] [--no-resume]\n"
                           "                             [--at JJJJ-MM-TTTHH:MM] [--password-file DATEI]\n"
                           "        brevora --help | --version\n"
                           "\n"
                           "--no-save      lässt die Dokumentdatei, wie sie war; wer die Nachricht erhalten\n"
                           "               hat, steht weiter im Zustellprotokoll neben dem Dokument und gilt,\n"
                           "               sobald das Dokument wieder geöffnet wird.\n"
                           "--forget-sent  wie --no-save; dazu wird das Zustellprotokoll gelöscht, wenn der\n"
                           "               Versand ohne Abbruch alle Empfänger erreicht hat (für Probeläufe\n"
                           "               ohne Spuren).\n";

int usage(QTextStream& err)
{
    err << kUsage;
    err.flush();
    return 1;
}

// Without a window there is nobody to ask: alerts are printed and answered
// with their default button.
class ConsoleUser : public UserInteraction {
public:
    explicit ConsoleUser(QTextStream& err) : m_err(err) { UserInteraction::install(this); }
    ~ConsoleUser() override { UserInteraction::install(nullptr); }
    int ask(const Alert& alert) override
    {
        m_err << QString(alert.text).replace(u'\r', u'\n') << '\n';
        m_err.flush();
        return alert.defaultButton;
    }

private:
    QTextStream& m_err;
};

// The password of a headless send: from a file only its owner can read, so
// it never shows in a process list or a shell history.
bool readPasswordFile(const QString& path, QString& password, QTextStream& err)
{
    const QFileInfo info(path);
    const auto foreign = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther
        | QFileDevice::WriteOther;
    QFile file(path);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
        err << "Die Passwortdatei \"" << path << "\" kann nicht gelesen werden.\n";
        return false;
    }
    // Root can read anyone's file: a file that another user owns, even one
    // only its owner may read, is that user's password, not this one's.
    if (info.ownerId() != geteuid()) {
        err << "Die Passwortdatei \"" << path << "\" gehört einem anderen Benutzer. Verwenden Sie eine eigene "
               "Datei, die nur Sie lesen können.\n";
        return false;
    }
    if (info.permissions() & foreign) {
        err << "Die Passwortdatei \"" << path << "\" darf nur für ihren Besitzer lesbar sein.\n";
        return false;
    }
    password = QString::fromUtf8(file.readLine()).remove(u'\r').remove(u'\n');
    return true;
}

// The exit code of a run that started: 0 when it reached everyone it was
// for, 3 when recipients are left.
int outcome(const MailDocument& doc, const engine::MailSender& sender, int mode)
{
    if (mode == engine::TestRun)
        return sender.TestMessageAccepted ? 0 : 3;
    for (int row = 0; row < doc.recipientList.rowCount(); ++row)
        if (engine::IsEligible(doc, row))
            return 3;
    return 0;
}

int send(const QStringList& args, QTextStream& out, QTextStream& err)
{
    QString path;
    QString passwordFile;
    bool test = false;
    bool save = true;
    bool forgetSent = false;
    bool resume = true;
    QDateTime at;
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == u"--test")
            test = true;
        else if (args[i] == u"--no-save")
            save = false;
        else if (args[i] == u"--forget-sent") {
            save = false;
            forgetSent = true;
        }
        else if (args[i] == u"--no-resume")
            resume = false;
        else if (args[i] == u"--at") {
            if (++i >= args.size() || !(at = QDateTime::fromString(args[i], Qt::ISODate)).isValid())
                return usage(err);
        } else if (args[i] == u"--password-file" && i + 1 < args.size())
            passwordFile = args[++i];
        else if (path.isEmpty() && !args[i].startsWith(u"--"))
            path = args[i];
        else
            return usage(err);
    }
    if (path.isEmpty())
        return usage(err);

    ConsoleUser user(err);
    MailDocument doc;
    doc.filePath = QFileInfo(path).absoluteFilePath();
    const QString journal = storage::DeliveryJournal::PathFor(doc.filePath);
    // A journal already there belongs to an earlier run that really mailed.
    const bool journalOfEarlierRun = QFile::exists(journal);
    const storage::LoadResult loaded = storage::loadDocument(doc);
    // A cut-off document is not sent: the run would mail only the rows that
    // are left and then save the loss into the file.
    if (!loaded.ok || loaded.cancelled || !loaded.warning.isEmpty()) {
        err << (loaded.ok && !loaded.cancelled ? loaded.warning : loaded.message) << '\n';
        return 1;
    }
    if (!passwordFile.isEmpty()) {
        QString password;
        if (!readPasswordFile(passwordFile, password, err))
            return 1;
        doc.setPassword(password, false);
    }
    // An older file's clear password starts its way into the store now, so
    // that the save at the end of the run can leave it out.
    doc.storePassword();

    Preferences& prefs = Preferences::current();
    engine::MailSender sender(doc, prefs);
    DocumentController controller(doc, sender, prefs);
    sender.Log().onEntry = [&out](const QString& entry) {
        out << QString(entry).replace(u'\r', u'\n');
        out.flush();
    };
    const bool terminal = isatty(STDERR_FILENO);
    QObject::connect(&sender, &engine::MailSender::progressChanged, [&] {
        if (terminal) {
            err << "\r" << sender.SMTP_TotalMailSent << " gesendet, " << sender.Report_ErrorCount()
                << " fehlgeschlagen, " << sender.totalEntries << " gesamt";
            err.flush();
        }
    });
    // Nobody can answer the unsent question here: it goes as if its
    // countdown ran out, printed as it runs; without automatic resume (or
    // with --no-resume) it is answered "Abbrechen".
    QPointer<engine::ResumeQuestion> openQuestion;
    QObject::connect(&sender, &engine::MailSender::unsentQuestionOpened, [&](engine::ResumeQuestion* question) {
        openQuestion = question;
        err << QString(engine::ResumeQuestion::kMessage).replace(u'\r', u'\n') << '\n';
        err.flush();
        if (!resume || !question->CK_AutoResume) {
            question->cancel();
            return;
        }
        QObject::connect(question, &engine::ResumeQuestion::counterChanged, [&err, question] {
            err << "Fortsetzen in: " << question->ST_Counter << '\n';
            err.flush();
        });
    });
    QEventLoop loop;
    QObject::connect(&sender, &engine::MailSender::runEnded, &loop, &QEventLoop::quit);
    // Ctrl+C ends the run, a scheduled wait or the unsent question at once,
    // as closing its window does, and the document is saved below as after
    // any run. The report is not mailed: its server may be the one that
    // stalled the run, and the user wants to stop now. Its text still goes
    // to the log.
    StopSignals stops;
    bool stopped = false;
    QObject::connect(&stops, &StopSignals::stopRequested, [&] {
        stopped = true;
        err << (terminal ? "\n" : "") << "Abbruch: der Versand wird beendet und der Stand gesichert "
            << "(ein weiteres Strg+C beendet sofort).\n";
        err.flush();
        if (openQuestion)
            openQuestion->cancel();
        else if (sender.isSending())
            sender.abandon();
        else
            loop.quit();
    });
    // A test run is the document's test mode for this run only.
    const bool storedTestMode = doc.testMode;
    doc.testMode = test || storedTestMode;
    const engine::RunMode mode = engine::RunModeOf(doc);
    // With --at the run waits for its moment as a scheduled run does.
    QString refused;
    if (!at.isValid()) {
        controller.startRun(mode);
    } else {
        controller.whenPasswordKnown([&] {
            if (!sender.checkBeforeSchedule())
                refused = doc.statusMessage;
            else if (!controller.schedule(at))
                refused = QStringLiteral("Der Zeitpunkt liegt in der Vergangenheit.");
            else {
                err << doc.statusMessage << '\n';
                err.flush();
            }
            if (!refused.isEmpty())
                loop.quit();
        });
    }
    if (refused.isEmpty() && (sender.isSending() || !sender.RunFailedToStart))
        loop.exec();
    if (terminal)
        err << '\n';

    doc.testMode = storedTestMode;
    if (!refused.isEmpty()) {
        err << refused << '\n';
        return 2;
    }
    if (sender.RunFailedToStart) {
        err << doc.statusMessage << '\n';
        // Another run sends the document, or there is no journal: the file
        // stays as that run or the next one needs it.
        if (sender.lastRefusal() != engine::RunRefusal::None)
            return 1;
        // A resumed run that could not start leaves the statuses of the run
        // before it to save; only a first run that never started has none.
        if (sender.SendRetries == 0)
            return 2;
    }
    if (save) {
        const storage::SaveResult saved = storage::saveDocument(doc, prefs);
        if (!saved.ok) {
            err << QString(saved.message).replace(u'\r', u'\n') << '\n';
            return 1;
        }
    }
    const int code = outcome(doc, sender, mode);
    if (forgetSent && QFile::exists(journal)) {
        // Only a run that went through leaves no trace. After Ctrl+C or with
        // recipients left over, someone may have got the message whom only
        // the journal names, and the next run must not mail them again.
        if (code == 0 && !stopped && !journalOfEarlierRun)
            storage::DeliveryJournal::Remove(doc.filePath);
        else
            err << "Das Zustellprotokoll \"" << journal << "\" bleibt erhalten: es hält fest, wer die Nachricht "
                << "schon erhalten hat.\n";
    }
    return code;
}

void show(const MailDocument& doc, QTextStream& out)
{
    const QString keys = QString::fromUtf8(storage::KeyLines(doc));
    for (const QString& line : keys.split(u'\r', Qt::SkipEmptyParts))
        if (!text::Equal(text::NthField(line, QStringLiteral("\t"), 1), u"POPPassword"))
            out << line << '\n';

    const recipients::RecipientList& list = doc.recipientList;
    int total = 0, unsent = 0, locked = 0, sent = 0, failed = 0;
    for (int row = 0; row < list.rowCount(); ++row) {
        if (list.isDetailRow(row))
            continue;
        ++total;
        switch (list.rowStatus(row)) {
        case recipients::RowStatus::Sent: ++sent; break;
        case recipients::RowStatus::Failed: ++failed; break;
        case recipients::RowStatus::Locked: ++locked; break;
        case recipients::RowStatus::Open: ++unsent; break;
        }
    }
    out << "Empfänger\t" << total << '\n'
        << "Nicht gesendet\t" << unsent << '\n'
        << "In Arbeit\t" << locked << '\n'
        << "Gesendet\t" << sent << '\n'
        << "Fehlgeschlagen\t" << failed << '\n';
}

void listRecipients(const MailDocument& doc, QTextStream& out)
{
    using namespace recipients;
    const RecipientList& list = doc.recipientList;
    for (int row = 0; row < list.rowCount(); ++row) {
        if (list.isDetailRow(row))
            continue;
        out << list.status(row) << '\t' << (list.isChecked(row) ? '1' : '0') << '\t' << list.cell(row, kAddress)
            << '\t' << list.cell(row, kFirstName) << '\t' << list.cell(row, kLastName) << '\t'
            << list.cell(row, kCompany) << '\n';
    }
}
} // namespace

Request Classify(const QStringList& args)
{
    if (args.contains(u"--help"))
        return Request::Help;
    if (args.contains(u"--version"))
        return Request::Version;
    if (args.contains(kShow) || args.contains(kRecipients) || args.contains(kSend))
        return Request::Command;
    // A mistyped option must not open a window that never ends: only plain
    // arguments are documents.
    for (const QString& arg : args)
        if (arg.startsWith(u'-'))
            return Request::UnknownOption;
    return Request::Window;
}

int Run(const QStringList& args, QTextStream& out, QTextStream& err)
{
    switch (Classify(args)) {
    case Request::Help:
        out << kUsage;
        return 0;
    case Request::Version:
        out << "Brevora Mailer " << Preferences::ApplicationVersion() << '\n';
        return 0;
    case Request::Command:
        break;
    case Request::Window:
    case Request::UnknownOption:
        return usage(err);
    }
    if (args[0] == kSend)
        return send(args, out, err);
    if (args.size() != 2 || (args[0] != kShow && args[0] != kRecipients))
        return usage(err);
    MailDocument doc;
    doc.filePath = QFileInfo(args[1]).absoluteFilePath();
    const storage::LoadResult loaded = storage::loadDocument(doc);
    if (!loaded.ok) {
        err << loaded.message << '\n';
        return 1;
    }
    for (const QString& note : {loaded.message, loaded.warning})
        if (!note.isEmpty())
            err << note << '\n';
    if (args[0] == kShow)
        show(doc, out);
    else
        listRecipients(doc, out);
    return 0;
}

} // namespace cli
