#include "engine/SmtpReply.h"

#include "engine/ErrorTexts.h"

namespace engine {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

SmtpReplyLine readLine(QByteArrayView text)
{
    SmtpReplyLine line;
    line.text = text.toByteArray();
    const bool digits = text.size() >= 3 && isDigit(text[0]) && isDigit(text[1]) && isDigit(text[2]);
    line.isLast = digits && (text.size() == 3 || text[3] == ' ');
    if (line.isLast)
        line.code = (text[0] - '0') * 100 + (text[1] - '0') * 10 + (text[2] - '0');
    return line;
}

} // namespace

SmtpReply::SmtpReply(QByteArrayView text)
{
    qsizetype from = 0;
    for (;;) {
        const qsizetype lf = text.indexOf('\n', from);
        QByteArrayView piece = text.sliced(from, (lf < 0 ? text.size() : lf) - from);
        if (piece.endsWith('\r'))
            piece.chop(1);
        m_lines.append(readLine(piece));
        if (lf < 0)
            break;
        from = lf + 1;
    }
}

SmtpReplyReader::Intake SmtpReplyReader::add(QByteArrayView bytes)
{
    m_buffer += bytes;
    if (m_buffer.size() > ErrorTexts::kMaxReplyBytes) {
        m_buffer.clear();
        return Intake::TooLong;
    }
    return hasReply() ? Intake::ReplyReady : Intake::Waiting;
}

bool SmtpReplyReader::hasReply() const { return m_buffer.endsWith("\r\n"); }

SmtpReply SmtpReplyReader::reply() const { return SmtpReply(QByteArrayView(m_buffer).chopped(2)); }

} // namespace engine
