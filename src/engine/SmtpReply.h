#pragma once
// SMTP replies as the connection reads them, apart from any socket.
//
// The reader collects received bytes until they end with CR LF; everything
// received up to that moment is one reply, of one or more lines. Only its
// last line decides what the server said: continuation lines ("250-...")
// carry a reply's list, and a read that holds two replies acts on the
// second. A reply grows at most to ErrorTexts::kMaxReplyBytes; a server
// that never ends its line must not fill the memory (nor the log).

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

namespace engine {

struct SmtpReplyLine {
    QByteArray text; ///< the line without its line end
    /// Three digits followed by a space or by nothing: the line that ends a
    /// reply. A code followed by "-" continues it.
    bool isLast = false;
    /// The three digits of a last line; 0 for any other line.
    int code = 0;
};

class SmtpReply {
public:
    /// Splits `text` (the received bytes without their final CR LF) at every
    /// LF; a CR before an LF belongs to the line end.
    explicit SmtpReply(QByteArrayView text);

    const QList<SmtpReplyLine>& lines() const { return m_lines; }
    const SmtpReplyLine& lastLine() const { return m_lines.constLast(); }
    /// The code of the last line: 0 when it does not end a reply.
    int code() const { return lastLine().code; }
    /// The last line as text.
    QString lastText() const { return QString::fromUtf8(lastLine().text); }

private:
    QList<SmtpReplyLine> m_lines;
};

class SmtpReplyReader {
public:
    enum class Intake {
        Waiting,    ///< no complete reply yet
        ReplyReady, ///< reply() holds what has arrived
        TooLong,    ///< the reply outgrew its limit; what was held is dropped
    };

    /// Adds received bytes. After ReplyReady the reply stays until clear()
    /// (bytes added meanwhile become part of it).
    Intake add(QByteArrayView bytes);
    /// True when bytes are held and they end with CR LF.
    bool hasReply() const;
    /// Everything held, as one reply. Only while hasReply().
    SmtpReply reply() const;
    /// Drops everything held: after a reply is handled, for a new
    /// connection, and before TLS (nothing read in plain text may count
    /// afterwards).
    void clear() { m_buffer.clear(); }

private:
    QByteArray m_buffer;
};

} // namespace engine
