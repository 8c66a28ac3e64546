#pragma once
// Small formatting utilities used across the system.

#include <QString>

namespace formatting {

/// Blanks put in front of `text` until it is `width` characters long; a text
/// of `width` or more characters is returned unchanged.
QString padText(const QString& text, int width);

/// Hours, minutes and seconds of `seconds`, each at least two digits, joined
/// by ":" (3725 gives "01:02:05"). Negative counts give "00:00:00".
QString formatDuration(qint64 seconds);

} // namespace formatting
