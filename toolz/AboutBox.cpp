/*
 * Shows a message in an information box and returns only once the user closes it.
 */
#include <QMessageBox>
#include <QString>

#include "toolz/Toolz.h"

namespace velmora {

void ShowAboutBox(QWidget* owner, const Text& message, const Text& caption) {
  const Text title = caption.empty() ? ChooseText(IsSwedish(), u"Om...", u"About...") : caption;
  QMessageBox box(QMessageBox::Information, QString::fromStdU16String(title),
                  QString::fromStdU16String(message), QMessageBox::Ok, owner);
  // Input to all the program's other windows is blocked, not just the owner's.
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

}  // namespace velmora
