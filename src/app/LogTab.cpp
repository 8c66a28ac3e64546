#include "LogTab.h"

#include "ThrottledCall.h"
#include "WidgetHelpers.h"
#include "engine/MailSender.h"
#include "storage/MailDocument.h"

#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {
// How often the view catches up at most while a run is on.
constexpr int kLogRefreshMs = 100;
// Characters of the log's beginning compared to tell a new log from a longer one.
constexpr qsizetype kLogHeadLength = 64;
} // namespace

LogTab::LogTab(MailDocument& doc, engine::MailSender& sender, QWidget* parent)
    : QWidget(parent)
    , m_doc(doc)
    , m_log(named(new QPlainTextEdit, "ED_Log"))
{
    auto* layout = new QVBoxLayout(this);
    m_log->setReadOnly(true);
    m_log->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_log->setUndoRedoEnabled(false);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSize(10);
    m_log->setFont(mono);
    layout->addWidget(m_log);

    m_logSync = new ThrottledCall(
        kLogRefreshMs, [this] { syncLog(); }, this);
    sender.Log().onEntry = [this](const QString& entry) {
        // The log empties itself at its line limit, dropping this entry
        // too: the view must start over.
        if (!m_doc.logText.endsWith(entry))
            m_logRestarted = true;
        m_logSync->request();
    };
}

void LogTab::showAnew()
{
    m_shownLogLength = 0;
    syncLog();
}

void LogTab::syncLog()
{
    const QString& log = m_doc.logText;
    // The log only grows between two looks, except when it is begun anew
    // (a new run, a loaded document, the line limit): then it is shown anew.
    const bool restarted
        = m_logRestarted || log.size() < m_shownLogLength || m_shownLogLength == 0 || !log.startsWith(m_shownLogHead);
    m_logRestarted = false;
    if (restarted) {
        m_log->setPlainText(QString(log).replace(u'\r', u'\n'));
    } else if (log.size() > m_shownLogLength) {
        QTextCursor end(m_log->document());
        end.movePosition(QTextCursor::End);
        end.insertText(log.mid(m_shownLogLength).replace(u'\r', u'\n'));
    }
    m_shownLogLength = log.size();
    m_shownLogHead = log.left(kLogHeadLength);
    QScrollBar* bar = m_log->verticalScrollBar();
    bar->setValue(bar->maximum());
}
