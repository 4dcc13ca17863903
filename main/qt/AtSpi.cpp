/*
 * Sends accessibility signals over D-Bus through the bridge that Qt already runs. Both public
 * functions look the bridge up on each call, and Send builds the signal under the path PathOf
 * works out for the widget. TBusObject carries a reference to a second object inside such a
 * signal. Without VELMORA_HAVE_ATSPI the same two functions have empty bodies, so callers need no
 * condition of their own.
 */
#include "main/qt/AtSpi.h"

#include <QAccessible>
#include <QWidget>

#ifdef VELMORA_HAVE_ATSPI
#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/private/qspiaccessiblebridge_p.h>
#include <qpa/qplatformintegration.h>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>

namespace velmora {
namespace {

// A reference to an object on the bus: the connection's name and the path.
struct TBusObject {
  QString Service;
  QDBusObjectPath Path;
};

// The order of the fields is the wire format, a structure of string and object path; the reading
// operator below must keep the same order.
QDBusArgument& operator<<(QDBusArgument& argument, const TBusObject& object) {
  argument.beginStructure();
  argument << object.Service << object.Path;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, TBusObject& object) {
  argument.beginStructure();
  argument >> object.Service >> object.Path;
  argument.endStructure();
  return argument;
}

}  // namespace
}  // namespace velmora

// Has to stand at global scope and before the first QVariant made from the type, which is why the
// namespace is closed and opened again around it.
Q_DECLARE_METATYPE(velmora::TBusObject)

namespace velmora {
namespace {

QSpiAccessibleBridge* Bridge() {
  QPlatformIntegration* integration = QGuiApplicationPrivate::platformIntegration();
  return integration != nullptr ? dynamic_cast<QSpiAccessibleBridge*>(integration->accessibility()) : nullptr;
}

// The path Qt's bridge serves the widget's accessible object under.
QString PathOf(QWidget& widget) {
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&widget);
  return QStringLiteral("/org/a11y/atspi/accessible/") + QString::number(QAccessible::uniqueId(iface));
}

// An object event: its kind, two numbers, a value and no properties.
void Send(QSpiAccessibleBridge& bridge, QWidget& widget, const QString& member, const QString& kind, int detail1,
          const QVariant& value) {
  QDBusMessage signal =
      QDBusMessage::createSignal(PathOf(widget), QStringLiteral("org.a11y.atspi.Event.Object"), member);
  // A key that lights gives "pressed", 1, 0, a variant holding 0 and an empty map.
  signal << kind << detail1 << 0 << QVariant::fromValue(QDBusVariant(value)) << QVariantMap();
  bridge.dBusConnection().send(signal);
}

}  // namespace

void SendStateChanged(QWidget& widget, const char* state, bool value) {
  if (QSpiAccessibleBridge* bridge = Bridge())
    Send(*bridge, widget, QStringLiteral("StateChanged"), QString::fromLatin1(state), value ? 1 : 0, 0);
}

void SendActiveDescendantChanged(QWidget& widget, QWidget& descendant) {
  QSpiAccessibleBridge* bridge = Bridge();
  if (bridge == nullptr) return;
  // Runs once, on the first call that finds a bridge. D-Bus cannot marshal a TBusObject before
  // this, so it must come ahead of Send.
  static const QMetaType registered = qDBusRegisterMetaType<TBusObject>();
  (void)registered;
  const TBusObject child{bridge->dBusConnection().baseService(), QDBusObjectPath(PathOf(descendant))};
  Send(*bridge, widget, QStringLiteral("ActiveDescendantChanged"), QString(), 0, QVariant::fromValue(child));
}

}  // namespace velmora

#else

namespace velmora {

void SendStateChanged(QWidget&, const char*, bool) {}
void SendActiveDescendantChanged(QWidget&, QWidget&) {}

}  // namespace velmora

#endif
