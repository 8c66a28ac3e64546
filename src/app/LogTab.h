#pragma once
// The "Sendung" tab: the connection log. While a run is on the view catches
// up with the document's log a few times a second, appending only what is
// new.

#include <QWidget>

class MailDocument;
class QPlainTextEdit;
class ThrottledCall;
namespace engine {
class MailSender;
}

class LogTab : public QWidget {
    Q_OBJECT
public:
    LogTab(MailDocument& doc, engine::MailSender& sender, QWidget* parent = nullptr);

    QPlainTextEdit* view() const { return m_log; }
    /// The view catches up with the document's log.
    void syncLog();
    /// The document's log was read anew (a loaded document): shown whole.
    void showAnew();
private:
    MailDocument& m_doc;
    QPlainTextEdit* m_log;
    ThrottledCall* m_logSync;
    qsizetype m_shownLogLength = 0;
    QString m_shownLogHead; // the shown log's first characters: a log begun anew starts otherwise
    bool m_logRestarted = false;
};
