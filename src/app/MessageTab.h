#pragma once
// The "Nachricht" tab: subject, format, priority, character set, return
// receipt, the tag pop-up and the conditional-text button, body, signature
// and attachments, each bound to its document member.

#include "DocumentController.h"
#include "personalise/TagMerge.h"

#include <QWidget>

class Application;
class DocumentBinding;
class MailDocument;
class QLineEdit;
class QPushButton;
class QTextEdit;
class QToolButton;
class QTreeWidget;
namespace engine {
class MailSender;
}

class MessageTab : public QWidget {
    Q_OBJECT
public:
    MessageTab(MailDocument& doc, const engine::MailSender& sender, Application& app, QWidget* parent = nullptr);

    /// Every field shows the document's value again.
    void readDocument();
    /// The controls a run disables.
    const QList<QWidget*>& runControls() const { return m_runControls; }

    /// Where `focus` stands among the tab's fields: the body, the subject or
    /// signature, or none of them.
    FocusedField tagTarget(const QWidget* focus) const;
    /// Replaces the selection of the focused subject, body or signature with
    /// "[name]"; nothing when none of them has the focus.
    void insertTag(const QString& name);
    /// PopupTags's items; the delivery tags come with an activation's rebuild.
    void buildPopupTags(bool withDeliveryTags);
    /// PushConditional works while the body has the focus and no run is on.
    void enableConditional();

private:
    void showEncoding();
    void showAttachments();
    /// PushConditional: composes a conditional statement for the body's
    /// selection.
    void PushConditional();

    MailDocument& m_doc;
    const engine::MailSender& m_sender;
    Application& m_app;
    DocumentBinding* m_binding;
    QLineEdit* m_subject = nullptr;
    QTextEdit* m_body = nullptr;
    QTextEdit* m_signature = nullptr;
    QPushButton* m_encoding = nullptr;
    QToolButton* m_popupTags = nullptr;
    QPushButton* m_conditional = nullptr;
    QTreeWidget* m_attachments = nullptr;
    QList<QWidget*> m_runControls;
};
