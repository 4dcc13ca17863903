/*
 * Drains the Qt events already waiting, within the caller's own call.
 */
#include "toolz/FormToolz.h"

#include <QCoreApplication>

namespace velmora {

void ProcessPendingMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

}  // namespace velmora
