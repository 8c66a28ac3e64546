#pragma once
// The application's pictures, drawn at run time so that the program needs
// no image plug-in: the three recipient pictures of the list, the icons of
// the toolbar and the window icon (the same envelopes as the installed SVG).

#include "recipients/RecipientList.h"

#include <QIcon>

namespace pictures {

/// The picture of a list row; an empty icon for RowPicture::None.
const QIcon& ForRow(recipients::RowPicture picture);

/// The window and About icon.
const QIcon& Application();

/// The padlock beside a connection that is protected by SSL or TLS.
const QIcon& SecureConnection();

/// Toolbar icons by the item's object name ("ToolbarItem_Send", ...); an
/// empty icon for an item without one.
QIcon ForToolbarItem(const QString& objectName);

} // namespace pictures
