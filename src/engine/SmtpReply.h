#pragma once
// SMTP replies as the connection reads them, apart from any socket.
//
// The reader collects received bytes line by line (a line ends with LF; a
// CR before it belongs to the line end) and tells what they amount to: a
// reply still being received, one whole reply, more than one, or text that
// is no SMTP reply at all. A reply is continuation lines ("250-...") with
// its code followed by the last line ("250 ..." or "250"); only its last
// line decides what the server said, the continuation lines carry its list.
// We never pipeline, so a server that says more than one reply at a time
// speaks out of turn. A reply grows at most to ErrorTexts::kMaxReplyBytes;
// a server that never ends its line must not fill the memory (nor the log).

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
    /// What the lines held so far amount to.
    enum class Framing {
        Incomplete, ///< no reply has ended yet
        One,        ///< one whole reply and nothing after it
        Several,    ///< a whole reply and more text after it
        Malformed,  ///< a line that is no reply line (a code of other than three
                    ///< digits 2xx to 5xx, no space or hyphen after it), or a
                    ///< continuation with another code than the lines before
    };

    Framing framing() const { return m_framing; }
    /// The whole lines held, in order.
    const QList<SmtpReplyLine>& lines() const { return m_lines; }
    /// The code of the last line: 0 when there is none or it ends no reply.
    int code() const { return m_lines.isEmpty() ? 0 : m_lines.constLast().code; }
    /// The last line as text.
    QString lastText() const { return m_lines.isEmpty() ? QString() : QString::fromUtf8(m_lines.constLast().text); }
    /// What breaks the framing: the malformed line, or everything that came
    /// after the first reply. Empty for Incomplete and One.
    const QByteArray& stray() const { return m_stray; }

private:
    friend class SmtpReplyReader;
    Framing m_framing = Framing::Incomplete;
    QList<SmtpReplyLine> m_lines;
    QByteArray m_stray;
};

class SmtpReplyReader {
public:
    enum class Intake {
        Waiting,    ///< no reply has ended yet
        ReplyReady, ///< reply() holds a whole reply, more, or a malformed line
        TooLong,    ///< the reply outgrew its limit; what was held is dropped
    };

    /// Adds received bytes. After ReplyReady the reply stays until clear()
    /// (bytes added meanwhile become part of it).
    Intake add(QByteArrayView bytes);
    /// True when a reply has ended, or the lines held can never make one.
    bool hasReply() const { return framing() != SmtpReply::Framing::Incomplete; }
    /// True while any byte is held, a partial line included.
    bool holdsBytes() const { return !m_buffer.isEmpty(); }
    /// Everything held, as lines and their framing.
    SmtpReply reply() const;
    /// Drops everything held: after a reply is handled, for a new
    /// connection, and before TLS (nothing read in plain text may count
    /// afterwards).
    void clear();

private:
    void takeLine(QByteArrayView text, qsizetype end);
    SmtpReply::Framing framing() const;
    bool isMalformed() const { return m_malformedLine >= 0; }

    QByteArray m_buffer;
    qsizetype m_parsedTo = 0;        // bytes of m_buffer split into m_lines
    QList<SmtpReplyLine> m_lines;
    int m_openCode = 0;              // code of the continuation lines of a reply not yet ended
    qsizetype m_malformedLine = -1;  // index in m_lines of the first malformed line, -1 while none
    qsizetype m_firstReplyEnd = -1;  // offset in m_buffer after the first reply's last line
};

} // namespace engine
