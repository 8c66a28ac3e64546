#pragma once
// Dlg_Conditional: the composer of conditional statements for the body.
//
// The text field ED_Message highlights the statement keywords; the five
// menu buttons insert statement pieces at its selection (the edits
// themselves are personalise::Conditional_Insert*). OK hands the finished
// statement back through result(); the window puts it into the body.

#include "personalise/TagMerge.h"

#include <QDialog>
#include <optional>

class QPlainTextEdit;
class QToolButton;

namespace personalise {
struct ComposerEdit;
}

class ConditionalDialog : public QDialog {
    Q_OBJECT
public:
    ConditionalDialog(const personalise::TagNames& tagOpt, QWidget* parent);

    /// After OK: the text for the body's selection, or nothing when blank.
    std::optional<QString> result() const;

private:
    using Edit = personalise::ComposerEdit (*)(const personalise::ComposerEdit&, const QString&);
    /// A button named `name` whose menu items run `edit` with their text.
    QToolButton* menuButton(const char* name, const QString& caption, const QStringList& items, Edit edit);
    void apply(Edit edit, const QString& item);

    QPlainTextEdit* m_message;
};
