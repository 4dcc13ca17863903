/*
 * Gives Qt accessible objects for the keys and panels and reports their changes. Once
 * InstallAccessibility has registered ControlInterface, Qt calls it to make the object for a
 * control, and that object reads name, state and text from the live control at each query.
 * KeyChanged and PanelChanged must therefore run after the control has changed. Both can end in
 * Announce, which remembers the last control announced.
 */
#include "main/qt/Accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>

#include "main/KeyDescriptions.h"
#include "main/qt/AtSpi.h"
#include "main/qt/Controls.h"

namespace velmora {

namespace {

QString Q(const Text& text) { return QString::fromStdU16String(text); }

// Compares the painted colour with the idle one, so the reported state follows what is on the
// screen and no separate flag has to be kept in step.
bool Lit(const TShape& key) { return key.BrushColor() != key.IdleColor(); }

class TKeyAccessible : public QAccessibleWidget {
 public:
  explicit TKeyAccessible(TShapeWidget* key) : QAccessibleWidget(key, QAccessible::Button), key_(key) {}

  QString text(QAccessible::Text t) const override {
    switch (t) {
      case QAccessible::Name: return Q(KeyNoteName(key_->Model().Layout));
      case QAccessible::Description: return Q(KeyComputerKey(key_->Model().Layout));
      default: return QAccessibleWidget::text(t);
    }
  }

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.pressed = Lit(key_->Model());
    return s;
  }

 private:
  TShapeWidget* key_;
};

class TPanelAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit TPanelAccessible(TPanel* panel) : QAccessibleWidget(panel, QAccessible::StaticText), panel_(panel) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    // The cast is needed: the class has two bases, and the untyped pointer must address the text
    // interface part of the object, not its start.
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  QString text(QAccessible::Text t) const override {
    return t == QAccessible::Name ? panel_->Caption() : QAccessibleWidget::text(t);
  }

  // The caption as read-only text without a caret or selection.
  QString text(int startOffset, int endOffset) const override {
    // The end offset is exclusive: with the caption "Octave", offsets 1 and 3 give "ct".
    return panel_->Caption().mid(startOffset, endOffset - startOffset);
  }
  int characterCount() const override { return static_cast<int>(panel_->Caption().size()); }
  void selection(int, int* startOffset, int* endOffset) const override { *startOffset = *endOffset = 0; }
  int selectionCount() const override { return 0; }
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  int cursorPosition() const override { return 0; }
  void setCursorPosition(int) override {}
  QRect characterRect(int) const override { return {}; }
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  QString attributes(int, int* startOffset, int* endOffset) const override {
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
  }

 private:
  TPanel* panel_;
};

QAccessibleInterface* ControlInterface(const QString& className, QObject* object) {
  // Neither control declares a class of its own to Qt.
  if (className != QLatin1String("QWidget")) return nullptr;
  // Other widgets can arrive under the same class name, so the casts tell them apart; a null
  // result leaves the object to Qt's own handling.
  if (auto* key = dynamic_cast<TShapeWidget*>(object)) return new TKeyAccessible(key);
  if (auto* panel = dynamic_cast<TPanel*>(object)) return new TPanelAccessible(panel);
  return nullptr;
}

// Becomes null when the widget is destroyed, so a later control at the same address is not
// mistaken for it.
QPointer<QWidget> gAnnounced;

// A screen reader speaks what gets its focus, and nothing when the focus
// stays where it is: the control gets the accessible focus, by way of its
// unnamed parent (which a screen reader passes over in silence) when it
// has it already. The window system's focus stays on the window.
void Announce(QWidget& control) {
  if (!control.isVisible()) return;
  // Only a repeat needs the detour: announcing A and then B goes straight to B, while A and then A
  // passes through the parent first.
  if (gAnnounced == &control && control.parentWidget() != nullptr) {
    SendStateChanged(*control.parentWidget(), "focused", true);
    SendStateChanged(*control.parentWidget(), "focused", false);
  }
  gAnnounced = &control;
  SendActiveDescendantChanged(*control.window(), control);
}

}  // namespace

void InstallAccessibility() { QAccessible::installFactory(ControlInterface); }

void KeyChanged(TShapeWidget& key, bool announce) {
  // Nothing at all without assistive technology.
  if (!QAccessible::isActive()) return;
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&key);
  if (iface == nullptr) return;
  // This state marks which flags changed, not their new values, so pressed is set here also when
  // the key goes dark. The new value is read from state().
  QAccessible::State changed;
  changed.pressed = true;
  QAccessibleStateChangeEvent event(iface, changed);
  QAccessible::updateAccessibility(&event);
  const bool lit = Lit(key.Model());
  SendStateChanged(key, "pressed", lit);
  if (lit && announce) Announce(key);
}

void PanelChanged(TPanel& panel, const QString& before) {
  if (!QAccessible::isActive()) return;
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&panel);
  if (iface == nullptr) return;
  // Reports the whole caption as replaced from offset 0. The old text has to be passed in, as the
  // panel already holds the new one.
  QAccessibleTextUpdateEvent text(iface, 0, before, panel.Caption());
  QAccessible::updateAccessibility(&text);
  QAccessibleEvent name(iface, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&name);
  Announce(panel);
}

}  // namespace velmora
