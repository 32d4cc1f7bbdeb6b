#include "window_lifecycle.h"

#include <QApplication>
#include <QDialog>

namespace velmora::shell {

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
