// The three ways back to the main window (tray click, tray menu, a later start) and the
// orderly exit of the tray's quit item.
#pragma once
#include <QString>
#include <QWidget>

namespace velmora::shell {

// The top-level window whose object name is `label`, or nullptr.
QWidget* find_main_window(const QString& label);

// Shows, unminimises and raises the main window and gives it focus. Each step runs even
// when an earlier one had no effect; without a main window nothing happens.
void show_main_window(const QString& label);

// Ends the event loop with code 0. Modal dialogs (a save dialog a bridge call waits on)
// are dismissed first, so no nested event loop outlives the request.
void quit_application();

}  // namespace velmora::shell
