#include "main/qt/FormToolz.h"

#include <QCoreApplication>
#include <QEvent>

namespace velmora {

void ProcessPendingMessages() {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  // The handlers just run posted the repaints of what they changed; Qt would
  // deliver them only at its next pass. Paint them now, so the window shows
  // every change before the caller goes on (and perhaps sleeps).
  QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
}

}  // namespace velmora
