/*
 * Serves the engine's UserInteraction calls with Qt widgets. The constructor installs the object
 * as UserInteraction::current() and as an event filter on the whole application, so every key
 * press passes eventFilter, which raises cancelRequested on Ctrl+. or Escape without consuming the
 * key. ask() builds a QMessageBox over the active window, names each button through
 * ButtonObjectName and turns the click back into the caption's index. chooseFile() runs a modal
 * open dialog for one existing file. The destructor undoes the install only while this object is
 * still the current one.
 */
#include "WidgetUserInteraction.h"

#include <QApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

WidgetUserInteraction::WidgetUserInteraction(QObject* parent) : QObject(parent)
{
    UserInteraction::install(this);
    qApp->installEventFilter(this);
}

// Checking identity first keeps a newer WidgetUserInteraction, installed after this one, from
// being uninstalled when this one goes away.
WidgetUserInteraction::~WidgetUserInteraction()
{
    if (&UserInteraction::current() == this)
        UserInteraction::install(nullptr);
}

void WidgetUserInteraction::beep()
{
    QApplication::beep();
}

void WidgetUserInteraction::requestAttention()
{
    // Nothing is marked while this application is in front; the mark is only for a user who is
    // looking at another application.
    if (QGuiApplication::applicationState() == Qt::ApplicationActive)
        return;
    // The request is the application's, not one window's: every window
    // that is shown gets the mark.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible())
            QApplication::alert(window);
}

QString WidgetUserInteraction::ButtonObjectName(const QString& caption, int index)
{
    // Built once on first call; several captions may share one name, as "OK" and "Trotzdem senden"
    // both give "PB_Ok".
    static const QHash<QString, QString> names = {
        {QStringLiteral("OK"), QStringLiteral("PB_Ok")},
        // The affirmative answer of the long-lines question (Dlg_AlertBadBody).
        {QStringLiteral("Trotzdem senden"), QStringLiteral("PB_Ok")},
        {QStringLiteral("Abbrechen"), QStringLiteral("PB_Cancel")},
        {QStringLiteral("Ja"), QStringLiteral("PB_Yes")},
        {QStringLiteral("Nein"), QStringLiteral("PB_No")},
        {QStringLiteral("Sichern"), QStringLiteral("PB_Save")},
        {QStringLiteral("Nicht sichern"), QStringLiteral("PB_DontSave")},
        {QStringLiteral("Aktualisieren"), QStringLiteral("PB_Update")},
        {QStringLiteral("Verwerfen"), QStringLiteral("PB_Discard")},
    };
    // A caption not in the table is named by position, so "Weiter" as the third button (index 2)
    // becomes "PB_Button3".
    return names.value(caption, QStringLiteral("PB_Button%1").arg(index + 1));
}

int WidgetUserInteraction::ask(const Alert& alert)
{
    QMessageBox box(QApplication::activeWindow());
    box.setObjectName(alert.objectName);
    // An empty title falls back to the application's own name.
    box.setWindowTitle(alert.title.isEmpty() ? QStringLiteral("Brevora Mailer") : alert.title);
    box.setText(alert.text);
    box.setIcon(alert.beeps ? QMessageBox::Warning : QMessageBox::Information);
    // An alert without buttons still gets a single "OK", so `buttons` is never empty and
    // buttons.first() below is always valid.
    const QStringList captions = alert.buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : alert.buttons;
    QList<QPushButton*> buttons;
    for (int i = 0; i < captions.size(); ++i) {
        // AcceptRole keeps the buttons in the order given, left to right.
        QPushButton* button = box.addButton(captions[i], QMessageBox::AcceptRole);
        button->setObjectName(ButtonObjectName(captions[i], i));
        // The answers that give changes up are also Ctrl+D, as in every
        // close question of the application.
        if (captions[i] == u"Nicht sichern" || captions[i] == u"Verwerfen")
            button->setShortcut(QKeySequence(QStringLiteral("Ctrl+D")));
        buttons << button;
    }
    // QList::value returns the fallback for an index out of range, so a defaultButton of 5 with
    // two buttons makes the first button the default.
    box.setDefaultButton(buttons.value(alert.defaultButton, buttons.first()));
    // Only a caption "Abbrechen" becomes the Escape button; its index is also the answer when the
    // box closes without a click.
    const int cancel = int(captions.indexOf(QStringLiteral("Abbrechen")));
    if (cancel >= 0)
        box.setEscapeButton(buttons[cancel]);
    if (alert.beeps)
        beep();
    // The parent is taken before exec() so it can be reactivated once the box has closed.
    QWidget* parent = box.parentWidget();
    box.exec();
    // Qt leaves no window active after a modal box on every platform; the
    // window's activation rules need their window back.
    if (parent)
        parent->activateWindow();
    // clickedButton() is null or foreign when the box closed without one of these buttons, which
    // gives -1 here.
    const int chosen = int(buttons.indexOf(static_cast<QPushButton*>(box.clickedButton())));
    if (chosen >= 0)
        return chosen;
    // With no click and no "Abbrechen", the caller's defaultButton index is returned as given,
    // even if it was out of range.
    return cancel >= 0 ? cancel : alert.defaultButton;
}

QString WidgetUserInteraction::chooseFile(const QString& title)
{
    QFileDialog dialog(QApplication::activeWindow(), title);
    dialog.setObjectName(QStringLiteral("Dlg_ChooseFile"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    // Cancelling the dialog, or accepting it with nothing selected, gives an empty path.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

bool WidgetUserInteraction::commandKeyDown() const
{
    // The modifier state is queried now, not taken from the last key event, so it is right even
    // when no key event has arrived.
    return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier);
}

bool WidgetUserInteraction::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Period && key->modifiers().testFlag(Qt::ControlModifier))
            || key->key() == Qt::Key_Escape)
            cancelRequested = true;
    }
    // The event is always passed on, so Escape still closes dialogs and reaches the focused widget
    // after the flag is set.
    return QObject::eventFilter(watched, event);
}
