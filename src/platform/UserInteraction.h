#pragma once
// The questions, alerts and sounds the core needs from the user.
//
// Core operations never open a dialog themselves: they describe the alert and
// ask the installed UserInteraction. The desktop application installs one
// that shows real dialogs; the command line and tests install their own,
// which answer at once (tests pre-answer and count beeps).

#include <QString>
#include <QStringList>

struct Alert {
    QString objectName;   ///< the dialog's name, e.g. "Dlg_AlertRecipientAlreadyExists"
    QString title;
    QString text;
    QStringList buttons;  ///< captions, left to right
    int defaultButton = 0;
    bool beeps = false;   ///< the alert beeps when it opens
};

/// An alert that only informs: one button "OK", and it beeps.
Alert Notice(const QString& objectName, const QString& title, const QString& text);

class UserInteraction {
public:
    virtual ~UserInteraction() = default;

    virtual void beep() {}
    /// Asks for the user's attention when the application is in the
    /// background (a run has ended); nothing when it is in front.
    virtual void requestAttention() {}
    /// Shows `alert` modally; returns the index of the button chosen. The
    /// headless default answers with the default button.
    virtual int ask(const Alert& alert) { return alert.defaultButton; }
    /// Lets the user pick an existing file; "" when cancelled (the headless
    /// default).
    virtual QString chooseFile(const QString& title) { Q_UNUSED(title); return {}; }

    /// The Command (Ctrl) key is held down at this moment.
    virtual bool commandKeyDown() const { return false; }

    /// Set by the cancel keys (Ctrl+. or Esc); long loops poll it after
    /// letting the event loop run and clear it when they start.
    bool cancelRequested = false;

    static UserInteraction& current();
    /// Installs `ui` (not owned) or, with nullptr, the headless default again.
    static void install(UserInteraction* ui);
};
