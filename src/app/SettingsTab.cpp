/*
 * Builds the settings tab as two group boxes side by side: account and delivery, stretched 3 to 2.
 * Each field is tied to a MailDocument member through a DocumentBinding, which reads the document
 * into the fields and reports edits by object name. An edit of one of the four authentication or
 * protection popups rebuilds the security display. Every edit re-evaluates which rule controls are
 * enabled and is passed on as edited(name). readDocument does the same for a whole document.
 * Fields that a run disables are gathered in m_runControls.
 */
#include "SettingsTab.h"

#include "AddressKeyFilter.h"
#include "DocumentBinding.h"
#include "SecurityIndicator.h"
#include "WidgetHelpers.h"
#include "engine/MailSender.h"
#include "storage/MailDocument.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

SettingsTab::SettingsTab(MailDocument& doc, const engine::MailSender& sender, QWidget* parent)
    : QWidget(parent)
    , m_doc(doc)
    , m_sender(sender)
    , m_binding(new DocumentBinding(doc, this))
{
    auto* columns = new QHBoxLayout(this);

    auto* account = new QGroupBox(QStringLiteral("Konto"));
    auto* form = new QFormLayout(account);
    // An empty caption leaves the row to the caller (a field with an indicator).
    auto line = [&](const char* name, QString MailDocument::*member, const QString& caption) {
        auto* field = named(new QLineEdit, name);
        m_binding->line(field, member);
        if (!caption.isEmpty())
            form->addRow(caption, field);
        m_runControls << field;
        return field;
    };
    // `member` is deduced so the helper takes pointers to document members of different types.
    auto popup = [&](const char* name, auto member, std::span<const controls::Item> items,
                     const QString& caption) {
        auto* field = named(new QComboBox, name);
        m_binding->popup(field, member, items);
        if (!caption.isEmpty())
            form->addRow(caption, field);
        m_runControls << field;
        return field;
    };
    line("ED_AccountID", &MailDocument::accountId, QStringLiteral("Account ID:"));
    line("Ed_Name", &MailDocument::senderName, QStringLiteral("Name:"));
    FilterAddressKeys(line("ED_From", &MailDocument::senderAddress, QStringLiteral("Von:")));
    FilterAddressKeys(line("ED_ReplyTo", &MailDocument::replyTo, QStringLiteral("Antwort an:")));
    // A field with its protection indicator at the end of its row.
    auto withIndicator = [&](QWidget* field, const QString& caption) {
        auto* row = new QHBoxLayout;
        row->addWidget(field, 1);
        form->addRow(caption, row);
        return row;
    };
    m_smtpHost = line("ED_SMTPHostAdress", &MailDocument::smtpHost, {});
    // How host and port are written is the first thing a new user gets wrong.
    m_smtpHost->setPlaceholderText(QStringLiteral("smtp.example.org:587"));
    m_smtpIndicator = new SecurityIndicator("Canvas_SMTPSSL", "ST_SSLSMTP");
    // The SMTP indicator is placed once and stays; only the POP indicator moves between rows.
    m_smtpIndicator->moveTo(withIndicator(m_smtpHost, QStringLiteral("SMTP-Server:")));
    popup("Popup_SMTPSSL", &MailDocument::smtpTls, controls::smtpTls(), QStringLiteral("SMTP-SSL:"))
        ->setToolTip(QStringLiteral(
            "„SSL deactivated“: Verbindung ohne TLS zum Port des Servers (25 oder 587); bietet der Server "
            "STARTTLS an, wird sie damit verschlüsselt.\n"
            "„SSL v2“ bis „TLS v1“: TLS vom ersten Byte an, für einen TLS-Port wie 465; jeder dieser "
            "Einträge nimmt dieselben sicheren TLS-Versionen."));
    popup("PopAuth", &MailDocument::authentication, controls::authentication(), QStringLiteral("Anmeldung:"));
    auto* esmtpAuth = popup("Popup_ESMTPAuth", &MailDocument::smtpAuthMechanism, controls::smtpAuthMechanism(), {});
    m_esmtpRow = withIndicator(esmtpAuth, QStringLiteral("ESMTP-Verfahren:"));
    auto* popHost = line("ED_POPHostAddress", &MailDocument::popHost, {});
    popHost->setPlaceholderText(QStringLiteral("pop.example.org:995"));
    m_popHostRow = withIndicator(popHost, QStringLiteral("POP-Server:"));
    // Placed by showSecurity, either in the ESMTP row or in the POP host row.
    m_popIndicator = new SecurityIndicator("Canvas_POPSSL", "ST_SSLPOP");
    m_popSSL
        = popup("Popup_POPSSL", &MailDocument::popTls, controls::smtpTls(), QStringLiteral("POP-SSL:"));
    // User name and password are the account controls that updateRuleControls enables by the
    // authentication.
    m_accountControls << line("ED_POPAccountID", &MailDocument::userName, QStringLiteral("Benutzername:"));
    auto* password = named(new QLineEdit, "ED_POPPassword");
    m_binding->password(password);
    form->addRow(QStringLiteral("Paßwort:"), password);
    m_runControls << password;
    m_accountControls << password;
    m_accountForm = form;

    auto* delivery = new QGroupBox(QStringLiteral("Versand"));
    form = new QFormLayout(delivery);
    auto* custom = named(new QCheckBox(QStringLiteral("Einzeln (empfohlen)")), "CheckCustom");
    m_binding->check(custom, &MailDocument::personalised);
    form->addRow(QString(), custom);
    m_defaultTo = named(new QLineEdit, "ED_DefaultToHeader");
    m_binding->line(m_defaultTo, &MailDocument::defaultToHeader);
    // Kept as a member so it can be enabled and disabled together with its field.
    m_defaultToLabel = new QLabel(QStringLiteral("An (Vorgabe):"));
    form->addRow(m_defaultToLabel, m_defaultTo);
    popup("Popup_Connections", &MailDocument::connections, controls::connectionChoices(),
        QStringLiteral("Verbindungen:"));
    popup("Pop_BulkNum", &MailDocument::groupSizeItem, controls::groupSizeItem(), QStringLiteral("Gruppengröße:"));
    // Built by hand rather than with the popup helper, so it stays out of m_runControls; its
    // enabled state comes from updateRuleControls and disableRuleControls.
    m_interval = named(new QComboBox, "Pop_Interval");
    m_binding->popup(m_interval, &MailDocument::groupPauseItem, controls::groupPauseItem());
    m_intervalLabel = named(new QLabel(QStringLiteral("Pause:")), "ST_Interval");
    form->addRow(m_intervalLabel, m_interval);
    popup("Pop_Precedence", &MailDocument::precedence, controls::precedence(), QStringLiteral("Precedence:"));
    auto* logOutput = named(new QCheckBox(QStringLiteral("Protokoll in Datei schreiben")), "CheckLogOutput");
    m_binding->check(logOutput, &MailDocument::logToFile);
    form->addRow(QString(), logOutput);
    // Test mode is switched through the Message menu; the box itself stays
    // out of sight.
    auto* testMode = named(new QCheckBox(QStringLiteral("Test Mod"), delivery), "CK_TestMode");
    m_binding->check(testMode, &MailDocument::testMode);
    testMode->hide();
    m_runControls << custom << logOutput << testMode;

    columns->addWidget(account, 3);
    columns->addWidget(delivery, 2);
    columns->setAlignment(account, Qt::AlignTop);
    columns->setAlignment(delivery, Qt::AlignTop);

    // Only these four popups change what showSecurity shows; every edit can change which rule
    // controls are enabled.
    connect(m_binding, &DocumentBinding::edited, this, [this](const QString& name) {
        if (name == u"PopAuth" || name == u"Popup_POPSSL" || name == u"Popup_SMTPSSL" || name == u"Popup_ESMTPAuth")
            showSecurity();
        updateRuleControls();
        Q_EMIT edited(name);
    });
}

void SettingsTab::readDocument()
{
    // Visibility and enabled states are derived from m_doc and refreshed after the fields show it.
    m_binding->read();
    showSecurity();
    updateRuleControls();
}

void SettingsTab::focusSmtpHost()
{
    m_smtpHost->setFocus();
}

// While a run is on, updateRuleControls returns early, so these stay disabled until it is called
// again after the run.
void SettingsTab::disableRuleControls()
{
    for (QWidget* w : std::initializer_list<QWidget*> {m_defaultTo, m_defaultToLabel, m_interval, m_intervalLabel})
        w->setEnabled(false);
}

void SettingsTab::updateRuleControls()
{
    if (m_sender.isSending())
        return;
    m_defaultTo->setEnabled(!m_doc.personalised);
    m_defaultToLabel->setEnabled(!m_doc.personalised);
    // A group size item of 0 disables the pause and its label.
    m_interval->setEnabled(m_doc.groupSizeItem != 0);
    m_intervalLabel->setEnabled(m_doc.groupSizeItem != 0);
    // The account and password serve every authentication but "Keine".
    for (QWidget* w : m_accountControls)
        w->setEnabled(m_doc.authentication != Authentication::None);
}

void SettingsTab::showSecurity()
{
    using namespace controls;
    const bool pop = logsInThroughPop(m_doc.authentication);
    const bool esmtp = m_doc.authentication == Authentication::SmtpAuth;
    // Whole rows go, so no caption is left beside an empty place. Rows
    // first: showing a row shows what it holds, the indicators included.
    m_accountForm->setRowVisible(m_popHostRow, pop);
    m_accountForm->setRowVisible(m_popSSL, pop);
    m_accountForm->setRowVisible(m_esmtpRow, esmtp);
    // One POP indicator serves two rows. With SmtpAuth it shows the mechanism's name in the ESMTP
    // row. Otherwise it sits in the POP host row and shows the POP protection only when POP is
    // used and the choice is TLS from the start; any other case gives an empty text, which hides
    // it.
    if (esmtp) {
        m_popIndicator->moveTo(m_esmtpRow);
        m_popIndicator->showProtection(ItemText(smtpAuthMechanism(), m_doc.smtpAuthMechanism));
    } else {
        m_popIndicator->moveTo(m_popHostRow);
        m_popIndicator->showProtection(
            pop && tlsFromStart(m_doc.popTls) ? ItemText(smtpTls(), m_doc.popTls) : QString());
    }
    // The SMTP indicator shows the protection only for choices that tlsFromStart accepts and is
    // hidden for any other.
    m_smtpIndicator->showProtection(
        tlsFromStart(m_doc.smtpTls) ? ItemText(smtpTls(), m_doc.smtpTls) : QString());
}
