#include "PlainTextLayout.h"

#include "LoopTurn.h"
#include "platform/Text.h"

#include <QStringList>
#include <algorithm>

namespace compose {

namespace {

using compose_detail::LoopTurn;

constexpr QChar kCR = u'\r';
constexpr QChar kBlank = u' ';
// Lines of 61 characters and more with enough words are worth padding; a
// shorter line is the end of a paragraph and stays ragged.
constexpr int kShortestJustifiedLine = 61;
// Up to this many words a too-long line is most likely one long web address
// or code, which is cut instead of padded.
constexpr int kMostWordsOfCutLine = 4;

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

bool isBlankLine(const QString& line)
{
    return text::Trim(line).isEmpty();
}

QStringList linesOf(const QString& text)
{
    return text::ToCR(text).split(kCR);
}

template <typename TrimLine>
QString eachLine(const QString& text, TrimLine trim)
{
    QStringList lines = linesOf(text);
    for (QString& line : lines)
        line = trim(line);
    return lines.join(kCR);
}

// The layout functions work on the text without the white space around it.
QString trimmedText(const QString& text)
{
    return text::Trim(text::ToCR(text));
}

// Puts back the blank lines that the input had before and after its text,
// which the trimming took away.
QString withBlankLinesOf(const QString& laidOut, const QString& input)
{
    return AddTrailingLineBreaks(
        AddHeadingLineBreaks(RemoveTrailingLineBreaks(laidOut), CountHeadingLineBreaks(input)),
        CountTrailingLineBreaks(input));
}

// Pieces of at most 72 characters; a piece ends one character early rather
// than split a surrogate pair between two lines.
QStringList piecesOf(const QString& s)
{
    QStringList pieces;
    qsizetype from = 0;
    while (from < s.size()) {
        qsizetype end = std::min<qsizetype>(from + kLineLength, s.size());
        if (end < s.size() && end - from > 1 && s[end - 1].isHighSurrogate() && s[end].isLowSurrogate())
            --end;
        pieces.append(s.mid(from, end - from));
        from = end;
    }
    return pieces;
}

int blankSeparatedFields(const QString& line)
{
    return line.isEmpty() ? 0 : int(line.count(kBlank)) + 1;
}

// Doubles blanks from the end of the line towards its start, one in each
// stretch of five characters, until the line is 72 characters long. A line
// whose blanks all sit where the stretches never look (the first character,
// the last five) cannot grow, so a whole pass over the line that doubled
// nothing ends the padding.
QString paddedLine(QString line, LoopTurn& turn)
{
    qsizetype pos = 0; // 1-based start of the stretch looked at
    bool passStarted = false;
    bool doubledInPass = false;
    for (;;) {
        turn.step();
        if (LoopTurn::cancelled())
            break;
        bool tried = false;
        if (pos >= 2 && pos + 5 < line.size()) {
            tried = true;
            for (qsizetype i = pos - 1; i < pos + 4; ++i) {
                if (line[i] == kBlank) {
                    line.insert(i, kBlank);
                    doubledInPass = true;
                    break;
                }
            }
        }
        if (tried && line.size() >= kLineLength)
            break;
        pos -= 5;
        if (pos < 1) {
            if (passStarted && !doubledInPass)
                break;
            passStarted = true;
            doubledInPass = false;
            pos = line.size();
        }
    }
    return line;
}

QString aligned(const QString& text, bool centre)
{
    LoopTurn turn;
    const QStringList lines = trimmedText(text).split(kCR);
    QString out;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        turn.step();
        const QString& line = lines[i];
        if (line.isEmpty()) {
            out += kCR;
            continue;
        }
        const qsizetype room = kLineLength - line.size();
        const qsizetype indent = centre ? room / 2 : room;
        if (indent > 0)
            out += QString(indent, kBlank);
        out += line;
        if (i + 1 < lines.size())
            out += kCR;
    }
    return withBlankLinesOf(out, text);
}

} // namespace

QString RemoveTrailingSpaces(const QString& text)
{
    return eachLine(text, [](const QString& line) {
        if (line == kSignatureSeparator)
            return line;
        qsizetype end = line.size();
        while (end > 0 && isBlank(line[end - 1]))
            --end;
        return line.left(end);
    });
}

QString RemoveHeadingSpaces(const QString& text)
{
    return eachLine(text, [](const QString& line) {
        qsizetype begin = 0;
        while (begin < line.size() && isBlank(line[begin]))
            ++begin;
        return line.mid(begin);
    });
}

QString RemoveTrailingLineBreaks(const QString& text)
{
    QStringList lines = linesOf(text);
    while (!lines.isEmpty() && isBlankLine(lines.last()))
        lines.removeLast();
    return lines.join(kCR);
}

int CountHeadingLineBreaks(const QString& text)
{
    const QStringList lines = linesOf(text);
    int count = 0;
    while (count < lines.size() && isBlankLine(lines[count]))
        ++count;
    return count;
}

int CountTrailingLineBreaks(const QString& text)
{
    const QStringList lines = linesOf(text);
    int count = 0;
    while (count < lines.size() && isBlankLine(lines[lines.size() - 1 - count]))
        ++count;
    return count;
}

QString AddHeadingLineBreaks(const QString& text, int count)
{
    return count > 0 ? QString(count, kCR) + text : text;
}

QString AddTrailingLineBreaks(const QString& text, int count)
{
    return count > 0 ? text + QString(count, kCR) : text;
}

QString reflow(const QString& text, SoftBreaks softBreaks)
{
    QString t = trimmedText(text);
    t.replace(u'\t', kBlank);
    t.replace(QChar(0x00A0), kBlank);
    for (int run : {5, 4, 3, 2})
        t.replace(QString(run, kBlank), QString(kBlank));
    t.replace(QStringLiteral("\r \r"), QStringLiteral("\r\r"));
    t.replace(QStringLiteral("\r "), QStringLiteral("\r"));

    const QStringList paragraphs = t.split(QStringLiteral("\r\r"));
    QString out;
    for (qsizetype p = 0; p < paragraphs.size(); ++p) {
        QString paragraph = paragraphs[p];
        paragraph.replace(kCR, kBlank);
        QString line;
        for (const QString& word : paragraph.split(kBlank)) {
            if (word.size() > kLineLength) {
                // A word that no line can hold (a long web address) goes out
                // in pieces, the first straight after what the line holds.
                for (const QString& piece : piecesOf(word)) {
                    out += piece;
                    out += kCR;
                }
                line.clear();
            } else if (out.isEmpty()) {
                out = word + kBlank;
                line = out;
            } else if (line.size() + word.size() + 1 > kLineLength) {
                out += kCR + word + kBlank;
                line = word + kBlank;
            } else {
                out += word + kBlank;
                line += word + kBlank;
            }
        }
        if (softBreaks == SoftBreaks::Kept) {
            // Only the paragraph's own end is a hard break.
            while (out.endsWith(kBlank))
                out.chop(1);
        }
        if (p + 1 < paragraphs.size())
            out += QStringLiteral("\r\r");
    }
    return withBlankLinesOf(softBreaks == SoftBreaks::Kept ? out : RemoveTrailingSpaces(out), text);
}

QString SpaceStuffed(const QString& text)
{
    // Every message of a run passes here: whole lines are copied, and a
    // text with nothing to stuff is returned as it is.
    const QStringView all(text);
    QString out;
    bool stuffed = false;
    qsizetype copied = 0; // what comes before is in `out`
    for (qsizetype lineStart = 0; lineStart < all.size();) {
        const QStringView line = all.mid(lineStart);
        if (line.front() == u' ' || line.front() == u'>' || line.startsWith(u"From ")) {
            if (!stuffed)
                out.reserve(text.size() + 16);
            stuffed = true;
            out += all.mid(copied, lineStart - copied);
            out += u' ';
            copied = lineStart;
        }
        qsizetype end = lineStart;
        while (end < all.size() && all[end] != u'\r' && all[end] != u'\n')
            ++end;
        lineStart = end + 1;
    }
    if (!stuffed)
        return text;
    out += all.mid(copied);
    return out;
}

QString justify(const QString& text)
{
    LoopTurn turn;
    UserInteraction::current().cancelRequested = false;
    QString out;
    for (const QString& paragraph : trimmedText(text).split(QStringLiteral("\r\r"))) {
        for (const QString& line : paragraph.split(kCR)) {
            turn.step();
            const int fields = blankSeparatedFields(line);
            if (line.size() > kLineLength && fields <= kMostWordsOfCutLine) {
                for (const QString& piece : piecesOf(line)) {
                    out += piece;
                    out += kCR;
                }
            } else if (line.size() >= kShortestJustifiedLine && line.size() <= kLineLength
                       && fields > kMostWordsOfCutLine) {
                out += paddedLine(line, turn);
                out += kCR;
            } else {
                out += line;
                out += kCR;
            }
        }
        out += kCR;
    }
    return withBlankLinesOf(RemoveTrailingSpaces(out), text);
}

QString centre(const QString& text)
{
    return aligned(text, true);
}

QString alignRight(const QString& text)
{
    return aligned(text, false);
}

QString breakLongLines(const QString& text)
{
    LoopTurn turn;
    QString out;
    for (const QString& line : linesOf(text)) {
        turn.step();
        out += breakLine(line);
        out += kCR;
    }
    return RemoveTrailingLineBreaks(out);
}

QString breakLine(const QString& line)
{
    if (line.size() <= kLineLength)
        return line;
    LoopTurn turn;
    QString out;
    QString current;
    for (const QString& word : line.split(kBlank)) {
        turn.step();
        if (current.size() + word.size() + 1 > kLineLength) {
            out += current;
            out += kCR;
            current = word;
        } else {
            if (!isBlankLine(current))
                current += kBlank;
            current += word;
        }
    }
    return out + current;
}

QString HTML_GetStartTagFromCode(const QString& text)
{
    if (text::Contains(text, QStringLiteral("<!DOCTYPE ")))
        return QStringLiteral("<!DOCTYPE ");
    if (text::Contains(text, QStringLiteral("<HTML ")))
        return QStringLiteral("<HTML ");
    return QStringLiteral("<HTML>");
}

QString TextAfterStartMarker(const QString& text)
{
    const qsizetype first = text.indexOf(kStartMarker, 0, Qt::CaseInsensitive);
    if (first < 0)
        return text;
    const qsizetype from = first + kStartMarker.size();
    const qsizetype second = text.indexOf(kStartMarker, from, Qt::CaseInsensitive);
    return second < 0 ? text.mid(from) : text.mid(from, second - from);
}

} // namespace compose
