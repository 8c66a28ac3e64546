/*
 * Trims blanks per line and picks an HTML start tag. Both trimmers hand a lambda to eachLine,
 * which splits the text into CR-separated lines, trims each line and joins the lines again with
 * CR.
 */
#include "TarnwickWrapingLib_v3.h"

#include "platform/Text.h"

#include <QStringList>

namespace TarnwickWrapingLib_v3 {

namespace {
bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

template <typename TrimLine>
QString eachLine(const QString& text, TrimLine trim)
{
    // QString::split keeps empty parts, so blank lines survive and the line count stays the same.
    QStringList lines = text::ToCR(text).split(u'\r');
    for (QString& line : lines)
        line = trim(line);
    return lines.join(u'\r');
}
} // namespace

QString RemoveTrailingSpaces(const QString& text)
{
    return eachLine(text, [](const QString& line) {
        qsizetype end = line.size();
        // Scans back over spaces and tabs only: "ab \t" becomes "ab", and an all-blank line
        // becomes empty.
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

QString HTML_GetStartTagFromCode(const QString& text)
{
    if (text::Contains(text, QStringLiteral("<!DOCTYPE ")))
        return QStringLiteral("<!DOCTYPE ");
    if (text::Contains(text, QStringLiteral("<HTML ")))
        return QStringLiteral("<HTML ");
    return QStringLiteral("<HTML>");
}

} // namespace TarnwickWrapingLib_v3
