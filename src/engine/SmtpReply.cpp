#include "engine/SmtpReply.h"

#include "engine/ErrorTexts.h"

namespace engine {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

enum class LineKind { Last, Continuation, NoReply };

// RFC 5321 replies begin with 2, 3, 4 or 5; anything else is no reply.
LineKind kindOf(QByteArrayView text, int& code)
{
    code = 0;
    if (text.size() < 3 || text[0] < '2' || text[0] > '5' || !isDigit(text[1]) || !isDigit(text[2]))
        return LineKind::NoReply;
    code = (text[0] - '0') * 100 + (text[1] - '0') * 10 + (text[2] - '0');
    if (text.size() == 3 || text[3] == ' ')
        return LineKind::Last;
    if (text[3] == '-')
        return LineKind::Continuation;
    return LineKind::NoReply;
}

} // namespace

SmtpReplyReader::Intake SmtpReplyReader::add(QByteArrayView bytes)
{
    m_buffer += bytes;
    if (m_buffer.size() > ErrorTexts::kMaxReplyBytes) {
        clear();
        return Intake::TooLong;
    }
    // Only the new lines are read: a server that drips its reply a byte at
    // a time must not make every byte cost the whole reply again.
    for (qsizetype lf; (lf = m_buffer.indexOf('\n', m_parsedTo)) >= 0;) {
        QByteArrayView line = QByteArrayView(m_buffer).sliced(m_parsedTo, lf - m_parsedTo);
        if (line.endsWith('\r'))
            line.chop(1);
        m_parsedTo = lf + 1;
        takeLine(line, m_parsedTo);
    }
    return hasReply() ? Intake::ReplyReady : Intake::Waiting;
}

void SmtpReplyReader::takeLine(QByteArrayView text, qsizetype end)
{
    int code = 0;
    const LineKind kind = kindOf(text, code);
    m_lines.append({text.toByteArray(), kind == LineKind::Last, kind == LineKind::Last ? code : 0});
    if (isMalformed())
        return;
    // Every line of a reply carries the same code (RFC 5321 4.2.1).
    if (kind == LineKind::NoReply || (m_openCode != 0 && code != m_openCode)) {
        m_malformedLine = m_lines.size() - 1;
        return;
    }
    if (kind == LineKind::Continuation) {
        m_openCode = code;
        return;
    }
    m_openCode = 0;
    if (m_firstReplyEnd < 0)
        m_firstReplyEnd = end;
}

SmtpReply::Framing SmtpReplyReader::framing() const
{
    if (isMalformed())
        return SmtpReply::Framing::Malformed;
    if (m_firstReplyEnd < 0)
        return SmtpReply::Framing::Incomplete;
    return m_firstReplyEnd == m_buffer.size() ? SmtpReply::Framing::One : SmtpReply::Framing::Several;
}

SmtpReply SmtpReplyReader::reply() const
{
    SmtpReply reply;
    reply.m_framing = framing();
    reply.m_lines = m_lines;
    if (reply.m_framing == SmtpReply::Framing::Malformed)
        reply.m_stray = m_lines.at(m_malformedLine).text;
    else if (reply.m_framing == SmtpReply::Framing::Several)
        reply.m_stray = m_buffer.mid(m_firstReplyEnd);
    return reply;
}

void SmtpReplyReader::clear()
{
    m_buffer.clear();
    m_parsedTo = 0;
    m_lines.clear();
    m_openCode = 0;
    m_malformedLine = -1;
    m_firstReplyEnd = -1;
}

} // namespace engine
