#pragma once
// Binds the window's fields to the members of its MailDocument, one widget
// per member. A widget writes into the document as soon as the user changes
// it; read() puts the document's values back into every widget (after
// loading, after a run, after a command changed the document), touching
// only widgets whose value differs so no cursor jumps.
//
// Editors show LF line ends; the document keeps CR ones. One-line fields
// keep their text up to the first line end or tab.

#include "storage/Controls.h"

#include <QObject>
#include <QString>
#include <functional>
#include <span>
#include <vector>

class MailDocument;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QTextEdit;
class QWidget;

class DocumentBinding : public QObject {
    Q_OBJECT
public:
    explicit DocumentBinding(MailDocument& doc, QObject* parent = nullptr);

    void line(QLineEdit* field, QString MailDocument::*member);
    /// password: the document keeps it for the password store.
    void password(QLineEdit* field);
    void text(QTextEdit* field, QString MailDocument::*member);
    void text(QPlainTextEdit* field, QString MailDocument::*member);
    /// A pop-up over an index or a choice whose values are item indices.
    template <typename Value>
    void popup(QComboBox* field, Value MailDocument::*member, std::span<const controls::Item> items)
    {
        popupIndex(field, items, [this, member] { return int(m_doc.*member); },
                   [this, member](int index) { m_doc.*member = Value(index); });
    }
    void check(QCheckBox* field, bool MailDocument::*member);

    /// Every bound widget shows the document's value again.
    void read();

    /// Fills a pop-up with `items` (separators included, so indices match).
    static void FillPopup(QComboBox* field, std::span<const controls::Item> items);
    /// `value` up to its first CR, LF or tab.
    static QString OneLine(const QString& value);

Q_SIGNALS:
    /// The user changed the widget named `objectName`; the document holds
    /// the new value and is marked changed.
    void edited(const QString& objectName);

private:
    void popupIndex(QComboBox* field, std::span<const controls::Item> items, std::function<int()> get,
                    std::function<void(int)> set);
    void wrote(QWidget* field);
    /// Both multi-line editors: the document keeps CR line ends.
    template <typename Editor>
    void multiLine(Editor* field, QString MailDocument::*member);

    MailDocument& m_doc;
    std::vector<std::function<void()>> m_readers;
    bool m_reading = false;
};
