#pragma once
// The "Einstellungen" tab: the account (sender, servers, authentication with
// the SSL indicators) and the delivery settings, each bound to its document
// member. Which rows show and which fields are enabled follows the choices.

#include <QWidget>

class DocumentBinding;
class MailDocument;
class QComboBox;
class QFormLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class SecurityIndicator;
namespace engine {
class MailSender;
}

class SettingsTab : public QWidget {
    Q_OBJECT
public:
    SettingsTab(MailDocument& doc, const engine::MailSender& sender, QWidget* parent = nullptr);

    /// Every field shows the document's value again, with its rows, rules
    /// and indicators.
    void readDocument();
    /// The controls a run disables.
    const QList<QWidget*>& runControls() const { return m_runControls; }
    /// The fields whose enabling follows other fields: enabled by their
    /// rules while idle.
    void updateRuleControls();
    /// A run is on: the rule-following fields are off as well.
    void disableRuleControls();
    /// The tab was chosen: the SMTP host is where settings start.
    void focusSmtpHost();

Q_SIGNALS:
    /// The user changed the field named `objectName`.
    void edited(const QString& objectName);

private:
    /// The account rows the authentication uses and the SSL indicators
    /// beside the SMTP host and the POP host (or the ESMTP mechanism).
    void showSecurity();

    MailDocument& m_doc;
    const engine::MailSender& m_sender;
    DocumentBinding* m_binding;
    QLineEdit* m_smtpHost = nullptr;
    QLineEdit* m_defaultTo = nullptr;
    QComboBox* m_interval = nullptr;
    QLabel* m_intervalLabel = nullptr;
    QLabel* m_defaultToLabel = nullptr;
    QComboBox* m_popSSL = nullptr;
    QFormLayout* m_accountForm = nullptr;
    QHBoxLayout* m_popHostRow = nullptr;
    QHBoxLayout* m_esmtpRow = nullptr;
    SecurityIndicator* m_popIndicator = nullptr; // Canvas_POPSSL, ST_SSLPOP
    SecurityIndicator* m_smtpIndicator = nullptr; // Canvas_SMTPSSL, ST_SSLSMTP
    QList<QWidget*> m_accountControls; // userName, password
    QList<QWidget*> m_runControls;
};
