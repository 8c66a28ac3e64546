/*
 * Builds the status bar from four named widgets and keeps them in step with the document and the
 * sender. showStatus colours the message by its kind, showRun copies the sender's caption and
 * progress values, and showFileStatus shows the stop picture for a locked file. The hidden button
 * either starts a run through the controller or cancels the one in progress.
 */
#include "StatusArea.h"

#include "DocumentController.h"
#include "StatusPictures.h"
#include "WidgetHelpers.h"
#include "engine/MailSender.h"
#include "storage/MailDocument.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

StatusArea::StatusArea(DocumentController& controller, engine::MailSender& sender, QWidget* parent)
    : QStatusBar(parent)
    , m_sender(sender)
    , m_fileStatus(named(new QLabel, "Canvas_Status"))
    , m_status(named(new QLabel, "StatusMessage"))
    , m_progress(named(new QProgressBar, "SMTP_ProgressBar"))
    , m_sendCancel(named(new QPushButton(sender.PushSendCancel()), "PushSendCancel"))
{
    setSizeGripEnabled(true);
    m_status->setMinimumWidth(200);
    m_progress->setFixedWidth(220);
    m_progress->setTextVisible(false);
    m_progress->hide();
    // The toolbar carries Send and Cancel; the button exists for keyboard
    // and scripting use and is not shown.
    m_sendCancel->hide();
    // While idle, the controller decides what a click does; while sending, the button disables
    // itself and stays disabled until the next showRun, so a repeated click cannot send cancel
    // twice.
    connect(m_sendCancel, &QPushButton::clicked, this, [this, &controller] {
        if (!m_sender.isSending()) {
            controller.sendOrCancel();
            return;
        }
        m_sendCancel->setEnabled(false);
        m_sender.cancel();
    });
    addWidget(m_fileStatus);
    addWidget(m_status, 1);
    addPermanentWidget(m_progress);
    addPermanentWidget(m_sendCancel);
}

void StatusArea::showStatus(const MailDocument& doc)
{
    m_status->setText(doc.statusMessage);
    QColor colour = Qt::black;
    // Red for alarming kinds, blue for Notice, black for every other kind.
    if (isAlarming(doc.statusKind))
        colour = QColor(255, 0, 0);
    else if (doc.statusKind == StatusKind::Notice)
        colour = QColor(0, 0, 255);
    // The label's own palette is copied and changed, so its other colours stay as they were.
    QPalette palette = m_status->palette();
    palette.setColor(QPalette::WindowText, colour);
    m_status->setPalette(palette);
}

void StatusArea::showRun()
{
    m_sendCancel->setText(m_sender.PushSendCancel());
    m_sendCancel->setEnabled(true);
    m_progress->setVisible(m_sender.SMTP_ProgressBarVisible);
    // The engine counts in percent until a writer reports its own maximum.
    // A scheduled run waits with a busy bar.
    const int maximum = m_sender.isScheduled() ? 0
        : m_sender.SMTP_ProgressBarMaximum > 0 ? m_sender.SMTP_ProgressBarMaximum
                                               : 100;
    m_progress->setRange(0, maximum);
    // The clamp keeps the value inside the range; with the busy bar's maximum of 0 it is always 0.
    m_progress->setValue(std::clamp(m_sender.SMTP_ProgressBarValue, 0, maximum));
}

void StatusArea::showFileStatus(bool locked)
{
    // An empty pixmap removes the icon when the file can be written.
    m_fileStatus->setPixmap(locked ? pictures::ForRow(recipients::RowPicture::IconStop).pixmap(16, 16) : QPixmap());
    m_fileStatus->setToolTip(locked ? QStringLiteral("Schreibgeschützt") : QString());
}
