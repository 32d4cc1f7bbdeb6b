// The notification-area icon and its two-item menu.
#pragma once
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>
#include <functional>
#include <memory>

namespace velmora::shell {

inline constexpr char kTrayId[] = "main";
inline constexpr char kShowItemId[] = "show";
inline constexpr char kQuitItemId[] = "quit";

struct TrayHandlers {
  std::function<void()> show;  // "show" item and a left click on the icon
  std::function<void()> quit;  // "quit" item
};

// "Velmora'u aç" ("show") and "Çıkış" ("quit"), in that order, dispatched by id.
std::unique_ptr<QMenu> create_tray_menu(TrayHandlers handlers);

// The tray icon with id "main" and tooltip "Velmora"; the menu opens on right click. The
// icon is shown even when no tray host runs yet, so a host that starts later picks it up.
std::unique_ptr<QSystemTrayIcon> create_tray_icon(const QIcon& image, QMenu& menu,
                                                  std::function<void()> on_left_click);

// The menu item with `id`, or nullptr.
QAction* tray_menu_item(QMenu& menu, const char* id);

}  // namespace velmora::shell
