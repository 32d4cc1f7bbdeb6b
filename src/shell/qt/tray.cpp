/*
 * Builds the notification-area icon and its menu as objects the caller owns, and passes clicks on
 * to callbacks. Each menu entry carries its id as object name; click dispatch and lookup both go
 * by that name, so labels can change freely.
 */
#include "tray.h"

#include <QAction>

namespace velmora::shell {

std::unique_ptr<QMenu> create_tray_menu(TrayHandlers handlers) {
  auto menu = std::make_unique<QMenu>();
  for (const auto& [id, label] :
       {std::pair{kShowItemId, "Velmora'u aç"}, std::pair{kQuitItemId, "Çıkış"}}) {
    QAction* item = menu->addAction(QString::fromUtf8(label));
    item->setObjectName(QLatin1String(id));
  }
  // One connection serves both entries. The handlers move into the closure, which lives as long as
  // the menu; an unset handler makes its entry do nothing.
  QObject::connect(menu.get(), &QMenu::triggered, menu.get(),
                   [handlers = std::move(handlers)](QAction* item) {
                     const QString id = item->objectName();
                     if (id == QLatin1String(kShowItemId) && handlers.show) handlers.show();
                     if (id == QLatin1String(kQuitItemId) && handlers.quit) handlers.quit();
                   });
  return menu;
}

std::unique_ptr<QSystemTrayIcon> create_tray_icon(const QIcon& image, QMenu& menu,
                                                  std::function<void()> on_left_click) {
  auto tray = std::make_unique<QSystemTrayIcon>();
  tray->setObjectName(QLatin1String(kTrayId));
  tray->setToolTip(QStringLiteral("Velmora"));
  if (!image.isNull()) tray->setIcon(image);
  // The icon does not take ownership of the menu, so the caller must keep the menu alive for as
  // long as the icon.
  tray->setContextMenu(&menu);
  // Trigger is the primary-button click; the context menu is the toolkit's own business.
  QObject::connect(
      tray.get(), &QSystemTrayIcon::activated, tray.get(),
      [on_left_click = std::move(on_left_click)](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger && on_left_click) on_left_click();
      });
  tray->show();
  return tray;
}

QAction* tray_menu_item(QMenu& menu, const char* id) {
  for (QAction* item : menu.actions())
    if (item->objectName() == QLatin1String(id)) return item;
  return nullptr;
}

}  // namespace velmora::shell
