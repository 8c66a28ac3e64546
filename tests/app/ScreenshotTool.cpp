// Writes a picture of each tab of the document window, showing a sample
// document, for the README. Run under a real display server (scripts/screenshots
// starts one with Xvfb): window_screenshots OUTPUT_FOLDER
#include "Application.h"
#include "MenuBar.h"
#include "SampleDocument.h"
#include "UnsentMessagesDialog.h"
#include "WidgetUserInteraction.h"
#include "engine/ConnectionLog.h"
#include "engine/ResumeQuestion.h"
#include "platform/EngineEnvironment.h"
#include "platform/SecretStore.h"
#include "storage/DocumentFile.h"
#include "storage/Preferences.h"

#include <QApplication>
#include <QPushButton>
#include <QDir>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

namespace {

void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

bool shoot(DocumentWindow& window, const QString& folder, const QString& prefix)
{
    static const char* const names[] = {"nachricht", "empfaenger", "einstellungen", "vorschau", "sendung"};
    auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("TabPanel1"));
    for (int tab = 0; tab < 5; ++tab) {
        tabs->setCurrentIndex(tab);
        settle();
        const QString file = QDir(folder).filePath(prefix + QString::fromLatin1(names[tab]) + QStringLiteral(".png"));
        if (!window.grab().save(file))
            return false;
        std::printf("%s\n", qPrintable(file));
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // A stopped clock: the pictures show the same times at every run. It
    // outlives the application, which may still ask for the time.
    engine::ScaledEnvironment clock(QDateTime(QDate(2026, 3, 15), QTime(9, 45)), 0.0);
    engine::Environment::install(&clock);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brevora Mailer"));
    QApplication::setApplicationVersion(QStringLiteral("0.1.0"));
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: window_screenshots OUTPUT_FOLDER\n");
        return 1;
    }
    QDir().mkpath(args[1]);
    MemorySecretStore secrets;
    SecretStore::install(&secrets);
    WidgetUserInteraction user;

    QTemporaryDir dir;
    MailDocument sample;
    FillSampleDocument(sample);
    sample.filePath = QDir(dir.path()).filePath(QStringLiteral("Frühjahrsrundbrief.brv"));
    // POP before sending over TLS: the settings show every account row and
    // both padlocks.
    sample.authentication = Authentication::PopBeforeSmtp;
    sample.popHost = QStringLiteral("pop.lindenhof.example");
    sample.userName = QStringLiteral("post");
    sample.popTls = TlsChoice::TlsV1;
    sample.smtpTls = TlsChoice::TlsV1;
    sample.logText = ConnectionLog::Entry(QStringLiteral("--> Verbindung zu 127.0.0.1:25\r"), 1)
        + ConnectionLog::Entry(QStringLiteral("220 mail.lindenhof.example ESMTP\r"), 1)
        + ConnectionLog::Entry(QStringLiteral("> EHLO vm.local\r"), 1)
        + ConnectionLog::Entry(QStringLiteral("250 OK\r"), 1)
        + ConnectionLog::Entry(QStringLiteral("> MAIL FROM:<post@lindenhof.example>\r"), 1)
        + ConnectionLog::Entry(QStringLiteral("> RCPT TO:<anna.berger@example.org> [1/11]\r"), 1)
        + ConnectionLog::Entry(QStringLiteral(" ~ Status: Finished.\r"), 0);
    // One recipient with its detail row open: company and second detail text.
    sample.recipientList.setCell(2, recipients::kCompany, QStringLiteral("Dietz Gartenbau"));
    sample.recipientList.setCell(2, recipients::kDetailText, QStringLiteral("Kundin seit 2019"));
    Preferences prefs;
    if (!storage::saveDocument(sample, prefs).ok)
        return 2;

    Application shell(prefs);
    shell.StartUp();
    DocumentWindow* window = shell.createDocument(sample.filePath, false);
    if (!window)
        return 3;
    window->document().showStatusMessage(QStringLiteral("5 von 11 Nachrichten gesendet."), StatusKind::Notice);
    window->document().recipientList.expand(2);
    window->resize(1280, 800);
    settle();
    if (!shoot(*window, args[1], QStringLiteral("")))
        return 4;
    window->resize(window->minimumSize());
    settle();
    if (!shoot(*window, args[1], QStringLiteral("klein-")))
        return 4;

    // The question at the end of a run that left recipients unsent.
    window->resize(1280, 800);
    engine::ResumeQuestion question(prefs, true);
    question.open();
    auto* dialog = new UnsentMessagesDialog(question, window);
    dialog->show();
    settle();
    const QString unsent = QDir(args[1]).filePath(QStringLiteral("nicht-gesendet.png"));
    if (!dialog->grab().save(unsent))
        return 4;
    std::printf("%s\n", qPrintable(unsent));
    question.cancel();
    dialog->close();

    // The counts by status under the list.
    auto* tabs = window->findChild<QTabWidget*>(QStringLiteral("TabPanel1"));
    tabs->setCurrentIndex(1);
    settle();
    QWidget* counts = window->findChild<QWidget*>(QStringLiteral("ST_StatusCounts"));
    const QRect strip(0, counts->mapTo(window, QPoint(0, 0)).y() - 10, window->width(), counts->height() + 20);
    const QString countsFile = QDir(args[1]).filePath(QStringLiteral("status-zaehler.png"));
    if (!window->grab(strip).save(countsFile))
        return 4;
    std::printf("%s\n", qPrintable(countsFile));

    // The question before a reset that would forget who was mailed; it is
    // answered "Abbrechen" once pictured.
    const QString resetFile = QDir(args[1]).filePath(QStringLiteral("zuruecksetzen-frage.png"));
    bool pictured = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* box = QApplication::activeModalWidget();
        if (!box || box->objectName() != u"Dlg_AlertResetStatus")
            return;
        poll.stop();
        settle();
        pictured = box->grab().save(resetFile);
        box->findChild<QPushButton*>(QStringLiteral("PB_Cancel"))->click();
    });
    poll.start(50);
    window->controller().askResetStatuses();
    if (!pictured)
        return 4;
    std::printf("%s\n", qPrintable(resetFile));
    window->document().unsavedChanges = false;
    return 0;
}
