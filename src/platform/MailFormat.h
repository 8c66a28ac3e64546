#pragma once
// The shape of a document's messages, shared by the document and the
// composer. Each value is the index of its item in the window's format
// pop-up and the number the document file stores.

enum class MailFormat : int {
    PlainText = 0,
    TextAndHtml = 1, ///< multipart/alternative: a plain part and an HTML part
    HtmlOnly = 2,
    WebPage = 3,     ///< the HTML of a page fetched when the run starts
    StyledText = 4,  ///< the styled body, sent as text and HTML
};
