/*
 * Shows an engine ResumeQuestion as a dialog: the user cancels, resumes now, or ticks auto-resume
 * and sets an hh:mm:ss delay. Every user action goes to the question inside guarded. showQuestion
 * refreshes the widgets from the question's fields, both at construction and on each
 * counterChanged. The question is held through a pointer that questionClosed sets to null, so
 * every handler checks it first. When the question closes or is destroyed, the dialog closes and
 * frees itself.
 */
#include "UnsentMessagesDialog.h"

#include "WidgetHelpers.h"
#include "engine/ResumeQuestion.h"
#include "platform/FailureGuard.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

using engine::ResumeQuestion;

namespace {

QToolButton* arrow(Qt::ArrowType type, const char* name)
{
    // A small auto-repeating arrow button. It takes no focus, so step() can put the focus on the
    // field itself.
    auto* button = named(new QToolButton, name);
    button->setArrowType(type);
    button->setAutoRepeat(true);
    button->setFixedSize(16, 12);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

UnsentMessagesDialog::UnsentMessagesDialog(ResumeQuestion& question, QWidget* parent)
    : QDialog(parent), m_question(&question)
{
    setObjectName(QStringLiteral("Dlg_AlertUnsentMessages"));
    // Once closed, the dialog deletes itself; questionClosed relies on this when it calls done().
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Brevora Mailer"));

    auto* icon = new QLabel;
    icon->setObjectName(QStringLiteral("Canvas1"));
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(48, 48));
    icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    // The question's texts separate paragraphs with CRs.
    auto* message = new QLabel(QString(ResumeQuestion::kMessage).replace(u'\r', u'\n'));
    message->setObjectName(QStringLiteral("StaticText1"));
    message->setWordWrap(true);
    auto* advice = smallLabel(ResumeQuestion::kAdvice, "StaticText2");
    advice->setWordWrap(true);

    m_autoResume = new QCheckBox(QStringLiteral("Fortsetzen in:"));
    m_autoResume->setObjectName(QStringLiteral("CK_AutoResume"));
    // clicked, not toggled: only the user's clicks reach the question, not the setChecked calls in
    // showQuestion.
    connect(m_autoResume, &QCheckBox::clicked, this, [this](bool on) {
        guarded("[Dlg_AlertUnsentMessages] CK_AutoResume (event)", [&] {
            if (m_question)
                m_question->setAutoResume(on);
        });
    });

    auto* fields = new QGridLayout;
    fields->setHorizontalSpacing(2);
    // The index 0..2 selects the slot in m_fields and the field the question steps; each slot
    // remembers its member of ResumeQuestion.
    fields->addWidget(buildDelayField(0, "ED_DelayHours", "LA_DelayHours", &ResumeQuestion::ED_DelayHours), 0, 0);
    fields->addWidget(buildDelayField(1, "ED_DelayMinutes", "LA_DelayMinutes", &ResumeQuestion::ED_DelayMinutes), 0, 1);
    fields->addWidget(buildDelayField(2, "ED_DelaySeconds", "LA_DelaySeconds", &ResumeQuestion::ED_DelaySeconds), 0, 2);
    fields->addWidget(smallLabel(QStringLiteral("hh:mm:ss"), "StaticText3"), 1, 0, 1, 3, Qt::AlignHCenter);

    m_counter = smallLabel(QString(), "ST_Counter");
    // Reserves room for 000:00:00, so the layout does not change size as the countdown runs.
    m_counter->setMinimumWidth(m_counter->fontMetrics().horizontalAdvance(QStringLiteral("000:00:00")));

    auto* resume = new QHBoxLayout;
    resume->addWidget(m_autoResume, 0, Qt::AlignTop);
    resume->addLayout(fields);
    resume->addSpacing(8);
    resume->addWidget(m_counter, 0, Qt::AlignTop);
    resume->addStretch(1);

    auto* cancel = new QPushButton(QStringLiteral("Abbrechen"));
    cancel->setObjectName(QStringLiteral("PB_Cancel"));
    // Cancel never becomes the default button; Return presses the resume button.
    cancel->setAutoDefault(false);
    auto* send = new QPushButton(QStringLiteral("Wiederaufnehmen"));
    send->setObjectName(QStringLiteral("PB_Send"));
    send->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, [this] {
        guarded("[Dlg_AlertUnsentMessages] PB_Cancel (event)", [&] {
            if (m_question)
                m_question->cancel();
        });
    });
    connect(send, &QPushButton::clicked, this, [this] {
        guarded("[Dlg_AlertUnsentMessages] PB_Send (event)", [&] {
            if (m_question)
                m_question->Delivery_Retry();
        });
    });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(send);

    auto* text = new QVBoxLayout;
    text->addWidget(message);
    text->addWidget(advice);
    text->addSpacing(6);
    text->addLayout(resume);
    text->addSpacing(6);
    text->addLayout(buttons);

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(icon, 0, Qt::AlignTop);
    layout->addLayout(text, 1);
    setMinimumWidth(480);

    // Each countdown tick shows the question again, and closing it ends the dialog.
    connect(&question, &ResumeQuestion::counterChanged, this, &UnsentMessagesDialog::showQuestion);
    connect(&question, &ResumeQuestion::closed, this, &UnsentMessagesDialog::questionClosed);
    // A question deleted without closing (its window went away) takes the
    // dialog with it.
    connect(&question, &QObject::destroyed, this, &UnsentMessagesDialog::questionClosed);
    // The fields are filled from the question before the dialog is first shown.
    showQuestion();
    send->setFocus();
}

QWidget* UnsentMessagesDialog::buildDelayField(int which, const char* fieldName, const char* arrowsName,
                                               QString ResumeQuestion::*value)
{
    // Each of the three constructor calls fills its own slot, 0, 1 or 2.
    DelayField& delay = m_fields[which];
    delay.value = value;
    delay.field = new QLineEdit;
    delay.field->setObjectName(QString::fromLatin1(fieldName));
    // Digits only, but beyond the arrows' bounds: a typed 90 minutes is fine.
    delay.field->setValidator(new QIntValidator(0, 99999, delay.field));
    delay.field->setAlignment(Qt::AlignRight);
    delay.field->setFixedWidth(delay.field->fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 10);
    // These signals also fire while showQuestion sets the text; m_showing makes fieldEdited ignore
    // them.
    connect(delay.field, &QLineEdit::textChanged, this, [this, which] { fieldEdited(which); });
    // Focusing a field selects its text, and that restarts the countdown too.
    connect(delay.field, &QLineEdit::selectionChanged, this, [this, which] { fieldEdited(which); });

    delay.arrows = new QWidget;
    delay.arrows->setObjectName(QString::fromLatin1(arrowsName));
    auto* column = new QVBoxLayout(delay.arrows);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QToolButton* up = arrow(Qt::UpArrow, "Up");
    QToolButton* down = arrow(Qt::DownArrow, "Down");
    connect(up, &QToolButton::clicked, this, [this, which] { step(which, true); });
    connect(down, &QToolButton::clicked, this, [this, which] { step(which, false); });
    column->addWidget(up);
    column->addWidget(down);

    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(1);
    row->addWidget(delay.field);
    row->addWidget(delay.arrows);
    return box;
}

void UnsentMessagesDialog::step(int which, bool up)
{
    // The question steps first and the widgets are refreshed, so the field holds the new value
    // before it is focused. selectAll then fires selectionChanged, which passes that text back to
    // the question.
    guarded("[Dlg_AlertUnsentMessages] LA_Delay (event)", [&] {
        if (!m_question)
            return;
        m_question->stepField(which, up);
        showQuestion();
        QLineEdit* field = m_fields[which].field;
        field->setFocus();
        field->selectAll();
    });
}

void UnsentMessagesDialog::fieldEdited(int which)
{
    // Ignores the changes showQuestion makes itself, and any that arrive after the question is
    // gone.
    if (m_showing || !m_question)
        return;
    guarded("[Dlg_AlertUnsentMessages] ED_Delay (event)", [&] {
        const DelayField& delay = m_fields[which];
        // Passes the question's member for this slot, reached through the member pointer, together
        // with the typed text; for slot 1 that member is ED_DelayMinutes.
        m_question->setDelayField(m_question.data()->*delay.value, delay.field->text());
    });
}

void UnsentMessagesDialog::showQuestion()
{
    if (!m_question)
        return;
    // m_showing stays set around every widget change below, so those changes are not sent back to
    // the question.
    m_showing = true;
    const ResumeQuestion& q = *m_question;
    m_autoResume->setChecked(q.CK_AutoResume);
    for (const DelayField& delay : m_fields) {
        // Only a text that differs is set, so an unchanged field keeps its cursor and selection.
        if (delay.field->text() != q.*delay.value)
            delay.field->setText(q.*delay.value);
        delay.field->setEnabled(q.delayFieldsEnabled);
        delay.arrows->setEnabled(q.delayFieldsEnabled);
    }
    m_counter->setText(q.ST_Counter);
    // Hidden without giving its room away, so the dialog keeps its size.
    QSizePolicy keep = m_counter->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    m_counter->setSizePolicy(keep);
    m_counter->setVisible(q.ST_CounterVisible);
    m_showing = false;
}

void UnsentMessagesDialog::questionClosed()
{
    // Cleared first, so that no handler and no reject() reaches the question again.
    m_question = nullptr;
    // done() rather than close(): reject() would answer the question again.
    if (isVisible())
        done(QDialog::Accepted);
    else
        deleteLater();
}

void UnsentMessagesDialog::reject()
{
    // Escape and the window's close button call reject(): an open question is answered by
    // cancelling it, and only otherwise does the dialog simply close.
    if (m_question && m_question->isOpen()) {
        m_question->cancel(); // closes the dialog through questionClosed
        return;
    }
    QDialog::reject();
}
