#pragma once
// The UserInteraction of the desktop application: alerts as modal message
// boxes over the active window, the system beep, the open dialog, and the
// cancel keys (Ctrl+. and Escape) caught for the whole application.
//
// Every alert box carries the alert's objectName and its buttons carry
// stable object names (ButtonObjectName), so tests and scripts can answer
// them by name.

#include "platform/UserInteraction.h"

#include <QObject>

class QMessageBox;

class WidgetUserInteraction : public QObject, public UserInteraction {
    Q_OBJECT
public:
    /// Installs itself as UserInteraction::current() and watches the cancel
    /// keys; uninstalls itself when destroyed.
    explicit WidgetUserInteraction(QObject* parent = nullptr);
    ~WidgetUserInteraction() override;

    void beep() override;
    /// Marks the application's windows as wanting attention (the taskbar's
    /// urgency mark) while another application is in front; the mark goes
    /// when a window is activated.
    void requestAttention() override;
    int ask(const Alert& alert) override;
    QString chooseFile(const QString& title) override;
    bool commandKeyDown() const override;

    /// The object name of an alert button: "PB_Ok" (also "Trotzdem senden"),
    /// "PB_Cancel", "PB_Yes", "PB_No", "PB_Save", "PB_DontSave", "PB_Update",
    /// "PB_Discard" ("Verwerfen"),
    /// else "PB_Button<n>" with n counting from 1.
    static QString ButtonObjectName(const QString& caption, int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
