#pragma once
// Long operations hand control back to the window between steps so that it repaints.
// The GUI installs a pump (QCoreApplication::processEvents); the command line leaves
// none, and the call does nothing. Calls from any thread but the one that installed the
// pump do nothing, so worker threads may reach code that pumps.
#include <functional>

namespace sliceva {

void SetMessagePump(std::function<void()> pump);
void ProcessMessages();

}  // namespace sliceva
