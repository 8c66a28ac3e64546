#pragma once
// The document window's status bar: the file's lock icon, the status line,
// the run's progress bar and the (hidden) Send/Cancel button PushSendCancel.

#include <QStatusBar>

class DocumentController;
class MailDocument;
class QLabel;
class QProgressBar;
class QPushButton;
namespace engine {
class MailSender;
}

class StatusArea : public QStatusBar {
    Q_OBJECT
public:
    StatusArea(DocumentController& controller, engine::MailSender& sender, QWidget* parent = nullptr);

    /// The status line in the colour of its kind.
    void showStatus(const MailDocument& doc);
    /// The button's caption and the progress bar.
    void showRun();
    /// The lock icon of a file that cannot be written.
    void showFileStatus(bool locked);

private:
    engine::MailSender& m_sender;
    QLabel* m_fileStatus;
    QLabel* m_status;
    QProgressBar* m_progress;
    QPushButton* m_sendCancel;
};
