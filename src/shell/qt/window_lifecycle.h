// The orderly exit of the tray's quit item. (The ways back to the main window live with the
// browser that owns it, in shell.cpp.)
#pragma once

namespace velmora::shell {

// Ends the event loop with code 0. Modal dialogs (a save dialog a bridge call waits on)
// are dismissed first, so no nested event loop outlives the request.
void quit_application();

}  // namespace velmora::shell
