#pragma once
// Every command of a window runs through RunCommand: an error ends the command (after the
// clean-up of every step it passed through) and its message is shown in an error box, so
// that no exception ever reaches Qt's event loop and the window stays usable.
#include <QString>
#include <functional>

namespace sliceva {

void RunCommand(const std::function<void()>& command);

// The modal error box: the application's title as caption, a stop icon, the message, OK.
void ShowErrorBox(const QString& message);

}  // namespace sliceva
