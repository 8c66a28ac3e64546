#include "ConnectionLog.h"

#include "platform/EngineEnvironment.h"
#include "platform/FileNames.h"
#include "storage/MailDocument.h"

#include <QDir>
#include <QFile>
#include <limits>

namespace {
QString& folderRef()
{
    static QString folder;
    return folder;
}

constexpr qsizetype kViewLineLimit = 500;
} // namespace

void ConnectionLog::SetFolder(const QString& folder)
{
    folderRef() = folder;
}

QString ConnectionLog::Folder()
{
    return folderRef();
}

namespace {
QString dailyFileIn(const QString& folder, QDate day)
{
    return QDir(folder).filePath(QStringLiteral("Connection log ") + files::ShortDateForFileName(day));
}

// The time part of an entry and its day, worked out again once per second.
struct Stamp {
    QString text; // "3/15 09:45:07 "
    QDate day;
};

const Stamp& stampNow()
{
    // A busy run writes several entries per message: the date and time part
    // is built once per second, and only a new second pays for working out
    // the local time.
    static qint64 cachedSecond = std::numeric_limits<qint64>::min();
    static Stamp cached;
    const engine::Environment& env = engine::Environment::current();
    const qint64 second = env.currentSecond();
    if (second != cachedSecond) {
        const QDateTime now = env.now();
        const auto two = [](int v) { return QString::number(v).rightJustified(2, u'0'); };
        cached.text = QString::number(now.date().month()) + u'/' + QString::number(now.date().day()) + u' '
            + two(now.time().hour()) + u':' + two(now.time().minute()) + u':' + two(now.time().second()) + u' ';
        cached.day = now.date();
        cachedSecond = second;
    }
    return cached;
}
} // namespace

QString ConnectionLog::DailyFile()
{
    if (Folder().isEmpty())
        return {};
    return dailyFileIn(Folder(), engine::Environment::current().now().date());
}

QString ConnectionLog::Entry(const QString& text, int connection)
{
    if (connection == -1)
        return text;
    const QString& stamp = stampNow().text;
    QString entry;
    entry.reserve(5 + stamp.size() + text.size());
    entry += u'[';
    if (connection >= 0 && connection < 10)
        entry += u'0';
    entry += QString::number(connection);
    entry += QStringLiteral("] ");
    entry += stamp;
    entry += text;
    return entry;
}

QFile* ConnectionLog::dailyFile(QDate today)
{
    if (m_file && today == m_fileDate && Folder() == m_fileFolder)
        return m_file.get();
    CloseDailyFile();
    const QString path = dailyFileIn(Folder(), today);
    QDir().mkpath(Folder());
    files::UnlockForOwner(path);
    // Unbuffered: every entry is in the file as soon as it is written.
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::Append | QIODevice::Unbuffered))
        return nullptr; // tried again with the next entry
    m_file = std::move(file);
    m_fileDate = today;
    m_fileFolder = Folder();
    return m_file.get();
}

void ConnectionLog::CloseDailyFile()
{
    m_file.reset();
    m_fileDate = QDate();
    m_fileFolder.clear();
}

void ConnectionLog::Log_Connection(const QString& text, int connection)
{
    const QString entry = Entry(text, connection);
    QString& view = m_doc.logText;
    if (view.size() != m_knownLength) // changed elsewhere (a new run, a load)
        m_lineEnds = view.count(u'\r');
    view += entry;
    m_lineEnds += entry.count(u'\r');

    QString file;
    if (m_doc.logToFile && !Folder().isEmpty()) {
        if (QFile* out = dailyFile(stampNow().day)) {
            const QByteArray bytes = entry.toUtf8();
            if (out->write(bytes) == bytes.size())
                file = out->fileName();
            else
                CloseDailyFile(); // a full disk or a removed folder: opened anew next time
        }
    }

    if (connection != -1 && m_lineEnds >= kViewLineLimit) {
        view.clear();
        if (m_doc.logToFile) {
            view = file.isEmpty()
                ? QStringLiteral("[Connection log only keeps track of the last 500 transaction lines]\r\r")
                : QStringLiteral("[Prior log entries has been saved to file named \"") + QDir(file).dirName()
                    + QStringLiteral("\"]\r\r");
        }
        m_lineEnds = view.count(u'\r');
    }
    m_knownLength = view.size();
    if (onEntry)
        onEntry(entry);
}
