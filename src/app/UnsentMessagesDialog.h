#pragma once
// The window of the question a run asks when it left recipients unsent:
// resume now, later by a countdown, or not at all.
//
// It only shows engine::ResumeQuestion, which keeps the fields, the
// countdown and the answer: every control writes straight into the question
// and is redrawn from it. The dialog is window-modal over its document and
// opened with open(), so the event loop (the countdown, other windows'
// runs) goes on while it waits. It deletes itself once the question closes,
// whichever way that happens (a button, Escape, the countdown).

#include <QDialog>
#include <QPointer>

namespace engine {
class ResumeQuestion;
}
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

class UnsentMessagesDialog : public QDialog {
    Q_OBJECT
public:
    /// `question` must be open; the dialog follows it until it closes.
    UnsentMessagesDialog(engine::ResumeQuestion& question, QWidget* parent);

    /// Escape and the window's close box answer "Abbrechen".
    void reject() override;

private:
    /// One of the three delay fields with its arrows beside it.
    struct DelayField {
        QLineEdit* field = nullptr;
        QWidget* arrows = nullptr;
        QString engine::ResumeQuestion::*value = nullptr;
    };

    QWidget* buildDelayField(int which, const char* fieldName, const char* arrowsName,
                             QString engine::ResumeQuestion::*value);
    void step(int which, bool up);
    void fieldEdited(int which);
    /// Redraws every control from the question.
    void showQuestion();
    void questionClosed();

    QPointer<engine::ResumeQuestion> m_question;
    QCheckBox* m_autoResume = nullptr;
    DelayField m_fields[3];
    QLabel* m_counter = nullptr;
    bool m_showing = false; // redrawing: field signals are not the user's
};
