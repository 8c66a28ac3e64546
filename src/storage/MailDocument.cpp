#include "MailDocument.h"

#include "PasswordMoves.h"
#include "Preferences.h"
#include "platform/FailureGuard.h"
#include "platform/SecretStore.h"
#include "platform/UserInteraction.h"

#include <QFileInfo>
#include <QPointer>

MailDocument::MailDocument(QObject* parent) : QObject(parent)
{
    const Preferences& prefs = Preferences::current();
    optionalTagNames = prefs.defaultOptionalTagNames;
    characterSet = prefs.defaultCharacterSet;
    recipientList.askOnDuplicateAddress = prefs.askOnDuplicateAddress;
    recipientList.onDocumentChanged = [this] { markChanged(); };
    recipientList.onAddressRefused = [this](const QString& address) {
        showStatusMessage(QStringLiteral("Keine gültige E-Mail-Adresse: ") + address, StatusKind::Error);
    };
}

void MailDocument::markChanged()
{
    unsavedChanges = true;
    Q_EMIT changed();
}

void MailDocument::showStatusMessage(const QString& text, StatusKind kind)
{
    statusMessage = text;
    statusKind = kind;
    if (isAlarming(kind))
        UserInteraction::current().beep();
    Q_EMIT statusChanged();
}

void MailDocument::setPassword(const QString& password, bool remember)
{
    if (password == m_password)
        return;
    m_password = password;
    m_passwordDirty = remember;
    m_passwordFetched = true;
    // A password the user gives never reaches the file: one to remember
    // replaces the older file's, which the file then no longer keeps.
    if (remember)
        m_passwordInFile.clear();
}

void MailDocument::takePasswordFromOldFile(const QString& password)
{
    setPassword(password);
    m_passwordInFile = password;
}

QString MailDocument::passwordKey() const
{
    return SecretStore::DocumentKey(userName, smtpHost, popHost);
}

void MailDocument::fetchPassword(std::function<void()> done)
{
    if (!m_password.isEmpty() || m_passwordFetched) {
        done();
        return;
    }
    QPointer<MailDocument> self(this);
    SecretStore::current().read(passwordKey(), [self, done](std::optional<QString> secret, QString error) {
        if (!self)
            return;
        self->m_passwordFetched = true;
        if (secret && self->m_password.isEmpty())
            self->m_password = *secret;
        if (!error.isEmpty())
            errorlog::Log_Exception(QStringLiteral("[Dlg_Mail] Password (keyring)"), error);
        done();
    });
}

void MailDocument::storePassword()
{
    const QString key = passwordKey();
    const QString oldKey = m_storedKey;
    const bool keyMoved = !oldKey.isEmpty() && key != oldKey;
    if (!m_passwordDirty && !keyMoved)
        return;
    const bool dirty = m_passwordDirty;
    m_storedKey = key;
    const auto logError = [](const QString& error) {
        if (!error.isEmpty())
            errorlog::Log_Exception(QStringLiteral("[Dlg_Mail] Password (keyring)"), error);
    };
    if (dirty) {
        if (m_password.isEmpty()) {
            m_passwordDirty = false;
            SecretStore::current().remove(key, logError);
            return;
        }
        // Counted as a pending move, so a command that saves and exits
        // waits for the store's answer. Until the store has accepted it the
        // password stays to be stored: the next save tries again.
        QPointer<MailDocument> self(this);
        const QString stored = m_password;
        storage::MovePasswordsToStore({{key, stored}}, QStringLiteral("[Dlg_Mail] Password (keyring)"), [self, stored] {
            if (!self)
                return;
            if (self->m_password == stored)
                self->m_passwordDirty = false;
            if (self->m_passwordInFile == stored) {
                self->m_passwordInFile.clear();
                self->markChanged();
            }
        });
        return;
    }
    // Only the account or a host changed: the password goes with them, so
    // the reopened document still logs in. Another document's password under
    // the new key is left alone; the old entry may serve other documents.
    SecretStore::current().read(key, [key, oldKey, logError](std::optional<QString> present, const QString&) {
        if (present && !present->isEmpty())
            return;
        SecretStore::current().read(oldKey, [key, logError](std::optional<QString> stored, const QString& error) {
            logError(error);
            if (stored && !stored->isEmpty())
                SecretStore::current().write(key, *stored, logError);
        });
    });
}

void MailDocument::addAttachment(const QString& name, const QString& file)
{
    const QString path = QFileInfo(file).absoluteFilePath();
    for (const AttachmentRow& row : attachments)
        if (row.file == path)
            return;
    AttachmentRow row;
    row.name = name.isEmpty() ? QFileInfo(path).fileName() : name;
    row.file = path;
    row.size = QFileInfo(path).size();
    attachments.push_back(row);
}
