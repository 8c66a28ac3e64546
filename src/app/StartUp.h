#pragma once
// What the application does before it opens or runs anything: the support
// folders, the carry-over of old files, the preferences and the values of
// this computer. The window and the headless commands start the same way.

#include <QString>

namespace app {

/// Creates the support folders, carries over old files, reads the
/// preferences into Preferences::current() (so that its save writes
/// the file), points the connection and error logs at their folders and
/// hands the extra trusted CA file to the SMTP connections.
void StartUp();

/// What the user must be told after StartUp, in German: that the settings
/// file exists but could not be read, so the application runs on the
/// defaults and leaves the file as it is. Empty when the settings were read.
QString SettingsProblem();

/// Runs the application's event loop until the password store has answered
/// the moves StartUp began, for at most `ms`: a short headless command would
/// otherwise end before the store took the passwords. Returns at once when
/// nothing is waiting; call it only where no event loop runs yet.
void FinishPasswordMoves(int ms);

} // namespace app
