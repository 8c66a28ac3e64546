/*
 * Binds widgets to MailDocument members. Each binder connects a widget's user-edit signal to a
 * lambda that writes the new value into the document and then calls wrote(). It also appends a
 * reader to m_readers, which pushes the document's value back into the widget. read() runs every
 * reader with m_reading set, so editors whose change signal also fires on programmatic updates do
 * not write the value back. One-line fields are cut at the first line end or tab, and multi-line
 * editors convert between CR in the document and LF on screen.
 */
#include "DocumentBinding.h"

#include "platform/Text.h"
#include "storage/MailDocument.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTextEdit>

namespace {
QString toEditor(const QString& value)
{
    // For example "a\rb" shows as two lines; readers compare against this converted text, so an
    // unchanged value is not set again.
    return QString(value).replace(u'\r', u'\n');
}
} // namespace

DocumentBinding::DocumentBinding(MailDocument& doc, QObject* parent) : QObject(parent), m_doc(doc) {}

QString DocumentBinding::OneLine(const QString& value)
{
    // "ab\tc" matches at index 2 and gives "ab"; with no match indexOf gives -1 and the whole
    // value is kept.
    const qsizetype end = value.indexOf(QRegularExpression(QStringLiteral("[\r\n\t]")));
    return end < 0 ? value : value.left(end);
}

void DocumentBinding::FillPopup(QComboBox* field, std::span<const controls::Item> items)
{
    field->clear();
    for (const controls::Item& item : items) {
        if (item.separator)
            field->insertSeparator(field->count());
        else
            field->addItem(QString::fromUtf8(item.text));
    }
}

void DocumentBinding::wrote(QWidget* field)
{
    m_doc.markChanged();
    Q_EMIT edited(field->objectName());
}

void DocumentBinding::line(QLineEdit* field, QString MailDocument::*member)
{
    // textEdited fires for user edits only, so a reader's setText does not loop back here; pasting
    // "a\nb" leaves "a" in the field.
    connect(field, &QLineEdit::textEdited, this, [this, field, member](const QString& value) {
        const QString kept = OneLine(value);
        if (kept != value)
            field->setText(kept);
        m_doc.*member = kept;
        wrote(field);
    });
    m_readers.push_back([this, field, member] {
        if (field->text() != m_doc.*member)
            field->setText(m_doc.*member);
    });
}

void DocumentBinding::password(QLineEdit* field)
{
    field->setEchoMode(QLineEdit::Password);
    connect(field, &QLineEdit::textEdited, this, [this, field](const QString& value) {
        m_doc.setPassword(OneLine(value));
        wrote(field);
    });
    m_readers.push_back([this, field] {
        if (field->text() != m_doc.password())
            field->setText(m_doc.password());
    });
}

template <typename Editor>
void DocumentBinding::multiLine(Editor* field, QString MailDocument::*member)
{
    // textChanged also fires when a reader calls setPlainText, hence the m_reading check.
    connect(field, &Editor::textChanged, this, [this, field, member] {
        if (m_reading)
            return;
        m_doc.*member = text::ToCR(field->toPlainText());
        wrote(field);
    });
    m_readers.push_back([field, this, member] {
        const QString shown = toEditor(m_doc.*member);
        if (field->toPlainText() != shown)
            field->setPlainText(shown);
    });
}

void DocumentBinding::text(QTextEdit* field, QString MailDocument::*member)
{
    multiLine(field, member);
}

void DocumentBinding::text(QPlainTextEdit* field, QString MailDocument::*member)
{
    multiLine(field, member);
}

void DocumentBinding::popupIndex(QComboBox* field, std::span<const controls::Item> items, std::function<int()> get,
                                 std::function<void(int)> set)
{
    FillPopup(field, items);
    // activated fires on a user choice only, not on a reader's setCurrentIndex.
    connect(field, &QComboBox::activated, this, [this, field, set](int index) {
        set(index);
        wrote(field);
    });
    m_readers.push_back([field, get] {
        if (field->currentIndex() != get())
            field->setCurrentIndex(get());
    });
}

void DocumentBinding::check(QCheckBox* field, bool MailDocument::*member)
{
    // clicked, unlike toggled, does not fire on a reader's setChecked.
    connect(field, &QCheckBox::clicked, this, [this, field, member](bool on) {
        m_doc.*member = on;
        wrote(field);
    });
    m_readers.push_back([field, this, member] {
        if (field->isChecked() != m_doc.*member)
            field->setChecked(m_doc.*member);
    });
}

void DocumentBinding::read()
{
    m_reading = true;
    for (const auto& reader : m_readers)
        reader();
    m_reading = false;
}
