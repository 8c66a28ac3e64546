/*
 * Backs the question asked when connections were closed before all recipients got the message.
 * open loads the "h:m:s" delay and the auto-resume choice from the preferences. A one-second timer
 * counts mDelay down and closes with "send" when it reaches zero. Editing or stepping a field
 * recomputes the delay and restarts the countdown. close, reached by the countdown or by cancel,
 * stops the timer, saves the settings and emits closed, once per open.
 */
#include "ResumeQuestion.h"

#include "platform/EngineEnvironment.h"
#include "platform/FailureGuard.h"
#include "platform/Text.h"
#include "platform/UserInteraction.h"
#include "platform/Formatting.h"
#include "storage/Preferences.h"

namespace engine {

const QString ResumeQuestion::kMessage = QStringLiteral(
    "Ihre Nachricht wurde nicht an alle ausgewählten Empfänger zugestellt, da eine oder mehrere Verbindungen von "
    "Ihrem Mailserver unerwartet geschlossen wurden.\r\rWürden Sie Ihre Nachricht gerne jetzt an die verbleibenden "
    "Empfänger versenden?");
const QString ResumeQuestion::kAdvice = QStringLiteral(
    "Bitte beachten Sie, dass Sie weniger Verbindungen gleichzeitig verwenden sollten, wenn Sie diese Warnmeldung zu "
    "oft angezeigt bekommen.");

ResumeQuestion::ResumeQuestion(Preferences& prefs, bool autoResumeAllowed, QObject* parent)
    : QObject(parent), m_prefs(prefs), m_autoResumeAllowed(autoResumeAllowed)
{
    // Each tick runs under guarded, so a failure in it is caught there.
    connect(&Timer_Retry, &QTimer::timeout, this, [this] { guarded("[Dlg_AlertUnsentMessages] Timer_Retry (event)", [this] { tick(); }); });
}

void ResumeQuestion::open()
{
    UserInteraction::current().beep();
    SendAnyway = false;
    m_open = true;
    const QString delay = m_prefs.resumeDelay;
    ED_DelayHours = text::NthField(delay, QStringLiteral(":"), 1);
    ED_DelayMinutes = text::NthField(delay, QStringLiteral(":"), 2);
    ED_DelaySeconds = text::NthField(delay, QStringLiteral(":"), 3);
    // Automatic resume is on only when the preference asks for it and this question allows it.
    CK_AutoResume = m_prefs.resumeOnConnectionDrop == 1 && m_autoResumeAllowed;
    ResetTimer();
    // ResetTimer has already started the timer if the box is on; starting it again just restarts
    // the second, and this call also sets the fields and the counter visibility.
    EnableAutoResume(CK_AutoResume);
}

void ResumeQuestion::EnableAutoResume(bool on)
{
    delayFieldsEnabled = on;
    ST_CounterVisible = on;
    if (on)
        Timer_Retry.start(Environment::current().timerInterval(1000));
    else
        Timer_Retry.stop();
    Q_EMIT counterChanged();
}

void ResumeQuestion::setAutoResume(bool on)
{
    m_userToggled = true;
    CK_AutoResume = on;
    EnableAutoResume(on);
}

void ResumeQuestion::ResetTimer()
{
    Timer_Retry.stop();
    // 64-bit arithmetic: typed values may be far beyond a day. Each field
    // is held within +-2,000,000,000, so a stored "1e300" cannot overflow.
    mDelay = text::IntVal(ED_DelayHours) * 3600 + text::IntVal(ED_DelayMinutes) * 60 + text::IntVal(ED_DelaySeconds);
    // Any change restarts the second, so the first tick after an edit comes a full second later.
    // Example: "1:30:0" gives 3600 + 1800 = 5400 seconds.
    if (CK_AutoResume)
        Timer_Retry.start(Environment::current().timerInterval(1000));
}

void ResumeQuestion::setDelayField(QString& field, const QString& text)
{
    field = text;
    ResetTimer();
}

void ResumeQuestion::stepField(int which, bool up)
{
    QString* fields[] = {&ED_DelayHours, &ED_DelayMinutes, &ED_DelaySeconds};
    // Any other field index is ignored.
    if (which < 0 || which > 2)
        return;
    QString& field = *fields[which];
    qint64 value = text::IntVal(field);
    // Hours step up to 24, minutes and seconds to 59. A typed value above the top is not clamped:
    // 90 minutes stays 90 going up and becomes 89 going down.
    const qint64 top = which == 0 ? 24 : 59;
    if (up && value < top)
        ++value;
    else if (!up && value > 0)
        --value;
    // Writing the number back turns the field text into a plain integer and restarts the
    // countdown.
    setDelayField(field, QString::number(value));
}

void ResumeQuestion::tick()
{
    // The count goes down before it is shown. A delay of 2 shows 1 and then 0, and it resumes on
    // the second tick; a delay of zero or less resumes on the first tick.
    --mDelay;
    ST_Counter = formatting::formatDuration(mDelay);
    Q_EMIT counterChanged();
    if (mDelay <= 0)
        Delivery_Retry();
}

void ResumeQuestion::Delivery_Retry()
{
    close(true);
}

void ResumeQuestion::cancel()
{
    close(false);
}

void ResumeQuestion::close(bool sendAnyway)
{
    // Guards against a second close, for example a pending tick after cancel.
    if (!m_open)
        return;
    m_open = false;
    // The timer stops before closed is emitted, so no tick follows the answer.
    Timer_Retry.stop();
    SendAnyway = sendAnyway;
    SaveSettings();
    Q_EMIT closed(sendAnyway);
}

void ResumeQuestion::SaveSettings()
{
    // A question that opened with the automatic resume held off keeps the
    // user's own choice unless the user changed it here.
    if (m_autoResumeAllowed || m_userToggled)
        m_prefs.resumeOnConnectionDrop = CK_AutoResume ? 1 : 0;
    // Fields are saved as integers joined by colons, the form open() splits again.
    m_prefs.resumeDelay = QString::number(text::IntVal(ED_DelayHours)) + u':'
        + QString::number(text::IntVal(ED_DelayMinutes)) + u':' + QString::number(text::IntVal(ED_DelaySeconds));
    m_prefs.save();
}

} // namespace engine
