#include "window_lifecycle.h"

#include <QApplication>
#include <QDialog>

namespace velmora::shell {

QWidget* find_main_window(const QString& label) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == label) return w;
  return nullptr;
}

void show_main_window(const QString& label) {
  QWidget* window = find_main_window(label);
  if (window == nullptr) return;
  window->show();
  window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
  window->raise();
  window->activateWindow();
}

void quit_application() {
  // Dialogs may stack (a dialog over a dialog); each pass dismisses the topmost one.
  for (int pass = 0; pass < 16; ++pass) {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr) break;
    if (auto* dialog = qobject_cast<QDialog*>(modal))
      dialog->reject();
    else
      modal->close();
    if (modal->isVisible()) modal->hide();
  }
  QCoreApplication::exit(0);
}

}  // namespace velmora::shell
