#pragma once
// Dlg_PartialSending ("Teilweise senden"): asks for the last recipient an
// interrupted run reached. The dialog only hands back the text; the
// document's controller marks the list (see
// DocumentController::askPartialStart).

#include <QDialog>

class QLineEdit;

class PartialSendingDialog : public QDialog {
    Q_OBJECT
public:
    /// ED_Find starts with `findString`, wholly selected.
    PartialSendingDialog(const QString& findString, QWidget* parent);

    /// The text to look for as ED_Find holds it now.
    QString findString() const;

private:
    QLineEdit* m_find;
};
