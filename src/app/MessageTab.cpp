/*
 * Lays out the message tab and ties most of its fields to the MailDocument through a
 * DocumentBinding. The tab has the subject row with the tag and condition buttons, a row of
 * format, priority, character set and receipt, and a splitter holding the body, the signature and
 * the attachments. readDocument refreshes the bound fields plus the two views the binding doesn't
 * cover, the character-set button and the attachment list. Tag insertion and the conditional
 * dialog write into the focused field or the body. Both do nothing while the sender is sending.
 * The editable controls are gathered in m_runControls.
 */
#include "MessageTab.h"

#include "Application.h"
#include "ConditionalDialog.h"
#include "DocumentBinding.h"
#include "WidgetHelpers.h"
#include "compose/InternetCharsets.h"
#include "engine/MailSender.h"
#include "platform/FailureGuard.h"
#include "storage/MailDocument.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Ties the caption to its control through setBuddy.
QLabel* label(const QString& text, QWidget* buddy)
{
    auto* l = new QLabel(text);
    l->setBuddy(buddy);
    return l;
}

} // namespace

MessageTab::MessageTab(MailDocument& doc, const engine::MailSender& sender, Application& app, QWidget* parent)
    : QWidget(parent)
    , m_doc(doc)
    , m_sender(sender)
    , m_app(app)
    , m_binding(new DocumentBinding(doc, this))
{
    auto* layout = new QVBoxLayout(this);

    auto* head = new QGridLayout;
    m_subject = named(new QLineEdit, "ED_Subject");
    m_binding->line(m_subject, &MailDocument::subject);
    head->addWidget(label(QStringLiteral("Betreff:"), m_subject), 0, 0);
    // The subject shares its row with the tag buttons, so the row below
    // keeps its width at the smallest window size.
    auto* subjectRow = new QHBoxLayout;
    subjectRow->addWidget(m_subject, 1);
    // The subject row spans grid columns 1 to 7 of the first row.
    head->addLayout(subjectRow, 0, 1, 1, 7);

    auto* format = named(new QComboBox, "PopupFormat");
    m_binding->popup(format, &MailDocument::mailFormat, controls::mailFormat());
    auto* priority = named(new QComboBox, "Popup_Priority");
    m_binding->popup(priority, &MailDocument::priority, controls::priority());
    m_encoding = named(new QPushButton, "ST_CurrentEncoding");
    auto* charsets = named(new QMenu(m_encoding), "ContextualMenu1");
    for (const compose::CharsetEntry& entry : compose::CharsetMenu()) {
        const int index = entry.index;
        // Each entry captures its own charset index; the value is set on the document directly
        // rather than through the binding, so markChanged and showEncoding are called by hand.
        charsets->addAction(QString::fromUtf8(entry.menuText), this, [this, index] {
            m_doc.characterSet = index;
            m_doc.markChanged();
            showEncoding();
        });
    }
    m_encoding->setMenu(charsets);
    auto* receipt = named(new QCheckBox(QStringLiteral("Empfangsbestätigung")), "Check_ReturnRecept");
    m_binding->check(receipt, &MailDocument::returnReceipt);
    head->addWidget(label(QStringLiteral("Format:"), format), 1, 0);
    head->addWidget(format, 1, 1);
    head->addWidget(label(QStringLiteral("Priorität:"), priority), 1, 2);
    head->addWidget(priority, 1, 3);
    head->addWidget(label(QStringLiteral("Zeichensatz:"), m_encoding), 1, 4);
    head->addWidget(m_encoding, 1, 5);
    head->addWidget(receipt, 1, 6);
    m_popupTags = named(new QToolButton, "PopupTags");
    m_popupTags->setText(QStringLiteral("Tags"));
    // InstantPopup opens the menu on any click; the menu's items are filled later by
    // buildPopupTags.
    m_popupTags->setPopupMode(QToolButton::InstantPopup);
    m_popupTags->setMenu(new QMenu(m_popupTags));
    subjectRow->addWidget(m_popupTags);
    m_conditional = named(new QPushButton(QStringLiteral("Bedingung ...")), "PushConditional");
    // The body keeps the focus (and its selection) when the button is used.
    m_conditional->setFocusPolicy(Qt::NoFocus);
    // Stays disabled until enableConditional finds the body focused.
    m_conditional->setEnabled(false);
    connect(m_conditional, &QPushButton::clicked, this, &MessageTab::PushConditional);
    subjectRow->addWidget(m_conditional);
    head->setColumnStretch(7, 1);
    layout->addLayout(head);

    m_body = named(new QTextEdit, "ED_Body");
    // Pasted rich text comes in as plain text.
    m_body->setAcceptRichText(false);
    m_body->setLineWrapMode(QTextEdit::WidgetWidth);
    m_binding->text(m_body, &MailDocument::body);
    m_signature = named(new QTextEdit, "ED_Signature");
    m_signature->setAcceptRichText(false);
    m_binding->text(m_signature, &MailDocument::signature);

    auto* signatureBox = new QWidget;
    auto* signatureLayout = new QVBoxLayout(signatureBox);
    signatureLayout->setContentsMargins(0, 0, 0, 0);
    signatureLayout->addWidget(label(QStringLiteral("Signatur:"), m_signature));
    signatureLayout->addWidget(m_signature);

    auto* attachmentsBox = new QWidget;
    auto* attachmentsLayout = new QGridLayout(attachmentsBox);
    attachmentsLayout->setContentsMargins(0, 0, 0, 0);
    m_attachments = named(new QTreeWidget, "ListAttachments");
    m_attachments->setHeaderLabels({QStringLiteral("Anhang"), QStringLiteral("Größe")});
    m_attachments->setRootIsDecorated(false);
    m_attachments->header()->setStretchLastSection(false);
    m_attachments->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    auto* attachmentEncoding = named(new QComboBox, "PopUp_Encoding");
    m_binding->popup(attachmentEncoding, &MailDocument::attachmentEncoding, controls::attachmentEncoding());
    attachmentsLayout->addWidget(new QLabel(QStringLiteral("Anhänge:")), 0, 0);
    attachmentsLayout->addWidget(label(QStringLiteral("Kodierung:"), attachmentEncoding), 0, 2);
    attachmentsLayout->addWidget(attachmentEncoding, 0, 3);
    attachmentsLayout->setColumnStretch(1, 1);
    attachmentsLayout->addWidget(m_attachments, 1, 0, 1, 4);

    auto* split = new QSplitter(Qt::Vertical);
    split->addWidget(m_body);
    split->addWidget(signatureBox);
    split->addWidget(attachmentsBox);
    // Stretch factors 5:1:1 give the body five sevenths of any added height.
    split->setStretchFactor(0, 5);
    split->setStretchFactor(1, 1);
    split->setStretchFactor(2, 1);
    // No pane can be dragged down to zero height.
    split->setChildrenCollapsible(false);
    layout->addWidget(split, 1);

    m_runControls << m_subject << format << priority << m_encoding << receipt << m_popupTags << m_body << m_signature
                  << m_attachments << attachmentEncoding;
}

void MessageTab::readDocument()
{
    // The binding is read first; the character-set button and attachment list are outside it and
    // are refreshed after.
    m_binding->read();
    showEncoding();
    showAttachments();
}

FocusedField MessageTab::tagTarget(const QWidget* focus) const
{
    if (!focus)
        return FocusedField::None;
    if (focus == m_body)
        return FocusedField::Body;
    // Subject and signature are one target kind; any other widget, or no focus, gives None.
    if (focus == m_subject || focus == m_signature)
        return FocusedField::SubjectOrSignature;
    return FocusedField::None;
}

void MessageTab::showEncoding()
{
    const compose::CharsetEntry* entry = compose::FindCharsetByIndex(m_doc.characterSet);
    // A character-set index that isn't found shows question marks rather than a name.
    m_encoding->setText(entry ? QString::fromUtf8(entry->name) : QStringLiteral("?????"));
}

void MessageTab::showAttachments()
{
    // The list is rebuilt from scratch on each call, one row per document attachment, with the
    // size formatted by the current locale.
    m_attachments->clear();
    for (const AttachmentRow& row : m_doc.attachments) {
        auto* item = new QTreeWidgetItem(m_attachments);
        item->setText(0, row.name);
        item->setText(1, QLocale().formattedDataSize(row.size));
        item->setToolTip(0, row.file);
    }
}

void MessageTab::insertTag(const QString& name)
{
    if (m_sender.isSending())
        return;
    // Wraps the name in brackets, e.g. "Vorname" becomes "[Vorname]".
    const QString tag = u'[' + name + u']';
    QWidget* field = QApplication::focusWidget();
    // Only the body, subject or signature take a tag; focus anywhere else drops it.
    if (tagTarget(field) == FocusedField::None)
        return;
    // The binding writes the edit into the document and marks it changed.
    if (auto* line = qobject_cast<QLineEdit*>(field))
        line->insert(tag);
    else if (auto* edit = qobject_cast<QTextEdit*>(field))
        edit->insertPlainText(tag);
}

void MessageTab::buildPopupTags(bool withDeliveryTags)
{
    QMenu* menu = m_popupTags->menu();
    // The menu is rebuilt on each call, so the optional tag names shown are the document's current
    // ones.
    menu->clear();
    std::vector<personalise::TagMenuItem> items = personalise::PopupTagsItems(m_doc.optionalTagNames);
    if (withDeliveryTags) {
        // An item whose first value is true is a separator; it is followed by the three delivery
        // tags.
        items.push_back({true, {}});
        for (const char* name : {"Versandnummer", "Empfängernummer", "Gesamtempfänger"})
            items.push_back({false, QString::fromUtf8(name)});
    }
    for (const personalise::TagMenuItem& item : items) {
        if (item.separator) {
            menu->addSeparator();
            continue;
        }
        menu->addAction(item.name, this, [this, name = item.name] {
            // The pop-up sits beside the body and always writes into it.
            m_body->setFocus();
            insertTag(name);
        });
    }
}

void MessageTab::enableConditional()
{
    // The button has no focus policy, so clicking it leaves the body focused and this condition
    // stays true.
    m_conditional->setEnabled(!m_sender.isSending() && QApplication::focusWidget() == m_body);
}

void MessageTab::PushConditional()
{
    if (m_sender.isSending())
        return;
    ConditionalDialog dialog(m_doc.optionalTagNames, window());
    if (m_app.ShowDialog(&dialog, window(), true) != QDialog::Accepted)
        return;
    guarded("[Dlg_Conditional] PB_Ok (event)", [&] {
        // An empty result inserts nothing.
        if (const std::optional<QString> statement = dialog.result()) {
            // Replaces the body's selection; the binding stores the edit.
            QTextCursor cursor = m_body->textCursor();
            cursor.insertText(*statement);
            m_body->setTextCursor(cursor);
            m_body->setFocus();
        }
    });
}
