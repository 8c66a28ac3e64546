#pragma once
// Text layout helpers for message bodies.

#include <QString>

namespace TarnwickWrapingLib_v3 {

/// Every line without its trailing blanks (spaces and tabs); CR line ends.
QString RemoveTrailingSpaces(const QString& text);

/// Every line without its leading blanks; CR line ends.
QString RemoveHeadingSpaces(const QString& text);

/// The HTML start tag of a text: "<!DOCTYPE " when the text contains it
/// (letter case ignored), else "<HTML " when it contains that, else "<HTML>".
QString HTML_GetStartTagFromCode(const QString& text);

} // namespace TarnwickWrapingLib_v3
