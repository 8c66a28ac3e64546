/*
 * Right-aligns text with leading blanks and renders second counts as hours, minutes and seconds.
 */
#include "Formatting.h"

namespace formatting {

QString padText(const QString& text, int width)
{
    return text.size() >= width ? text : QString(width - text.size(), u' ') + text;
}

QString formatDuration(qint64 seconds)
{
    if (seconds < 0)
        seconds = 0;
    const auto two = [](qint64 v) { return QString::number(v).rightJustified(2, u'0'); };
    // Hours are not wrapped at 24: 360000 seconds gives "100:00:00".
    return two(seconds / 3600) + u':' + two(seconds / 60 % 60) + u':' + two(seconds % 60);
}

} // namespace formatting
