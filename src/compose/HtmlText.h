#pragma once
// Reading HTML pages: the plain text of a page, the character set that its
// head names, and the folder address a page's relative links start from.
// All searches ignore letter case.

#include "PlainTextLayout.h"

#include <QString>

namespace compose::html {

/// Plain text from HTML for the text alternative of a message: the content
/// of "<pre" blocks keeps its line breaks, other line ends become blanks,
/// paragraphs, line breaks, tables, list items, table rows and headings
/// become line ends, horizontal rules a line of 16 dashes, every other tag
/// vanishes, and the content of head, title, style and script elements goes
/// with it; every character reference, named or numeric, is decoded in one
/// pass (so "&amp;lt;" gives "&lt;"). A "<" without a closing ">" ends the
/// text, and so does a hidden element without its end tag. Never gives the event loop a turn:
/// the message writer calls it while composing.
QString stripHTML(const QString& html);

/// The character set that the first META element of the page head naming
/// HTTP-EQUIV "Content-Type" gives after "charset=", trimmed; "" without
/// such an element. The element must name HTTP-EQUIV before its content.
QString HTML_GetCharsetFromCode(const QString& html);


/// The folder of a page address: "http://host/a/page.html" gives
/// "http://host/a/". An address whose last part has no "." (a folder, with
/// or without a trailing "/", or a bare host) comes back unchanged.
QString GuessBaseHref(const QString& address);

} // namespace compose::html
