#pragma once
// The question at the end of a run that left recipients unsent: resume now,
// or after a countdown that resumes by itself.
//
// This is the question's state and behaviour without a window: the desktop
// application shows a dialog over it, the command line prints its countdown,
// and tests press its buttons. It never blocks; it reports its answer with
// `closed`.

#include <QObject>
#include <QString>
#include <QTimer>

struct Preferences;

namespace engine {

class ResumeQuestion : public QObject {
    Q_OBJECT
public:
    static const QString kMessage;     ///< StaticText1
    static const QString kAdvice;      ///< StaticText2

    /// `prefs` gives the delay and the automatic-resume choice and receives
    /// them again when the question closes; it must outlive the question.
    /// With `autoResumeAllowed` false the question opens with the automatic
    /// resume off whatever the preferences say (a run that keeps failing
    /// must not be retried forever); the user may still switch it on.
    ResumeQuestion(Preferences& prefs, bool autoResumeAllowed, QObject* parent = nullptr);

    // Controls
    bool CK_AutoResume = false;
    QString ED_DelayHours;
    QString ED_DelayMinutes;
    QString ED_DelaySeconds;
    QString ST_Counter = QStringLiteral("-");
    bool ST_CounterVisible = false;
    bool delayFieldsEnabled = false;
    /// Seconds left before the automatic resume.
    qint64 mDelay = 0;
    /// The answer: true = resume.
    bool SendAnyway = false;

    /// Opens the question: beeps, fills the fields and starts the countdown
    /// when the automatic resume is on.
    void open();
    bool isOpen() const { return m_open; }

    void EnableAutoResume(bool on);
    /// The user clicked the check box.
    void setAutoResume(bool on);
    /// Restarts the countdown from the three fields.
    void ResetTimer();
    /// A field was typed in (or selected): the countdown restarts.
    void setDelayField(QString& field, const QString& text);
    /// The up/down arrows beside a field: 0 hours, 1 minutes, 2 seconds.
    void stepField(int which, bool up);
    /// "Wiederaufnehmen", or the countdown ran out.
    void Delivery_Retry();
    /// "Abbrechen".
    void cancel();

Q_SIGNALS:
    void counterChanged();
    /// The question closed with `SendAnyway` as its answer.
    void closed(bool sendAnyway);

private:
    void tick();
    void SaveSettings();
    void close(bool sendAnyway);

    Preferences& m_prefs;
    bool m_autoResumeAllowed;
    bool m_userToggled = false;
    bool m_open = false;
    QTimer Timer_Retry;
};

} // namespace engine
