// What assistive technology finds in the window: the keys as buttons named
// after their notes, the panels as labels with their texts, the events of
// every change, and the keyboard focus left on the window.

#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>
#include <QAccessible>
#include <QHelpEvent>
#include <QToolTip>

#include "main/KeyDescriptions.h"
#include "tests/main/qt/WindowFixture.h"

namespace velmora::test {
namespace {

// One event as Qt's accessibility layer was told of it.
struct TAccessibleEvent {
  // Kept as an identity only: the expected lists compare this pointer with the window's own
  // widgets. ControlEvents() also casts through it, so it must be called while the window that
  // raised the events still exists.
  QObject* Object;
  QAccessible::Event Type;
  bool Pressed = false;  // a state change of the pressed state
  QString Removed, Inserted;

  // Compares all five fields, so an expected entry that leaves out Pressed, Removed and Inserted
  // demands false and empty strings there. An unexpected text in a NameChanged event would
  // therefore fail the test too.
  bool operator==(const TAccessibleEvent&) const = default;
};

// A global because Qt's update handler is a plain function pointer, which cannot carry the fixture
// along.
std::vector<TAccessibleEvent> gEvents;

// Copies what the tests need out of the event, as the event belongs to the caller and may be gone
// once the handler returns.
void Record(QAccessibleEvent* event) {
  TAccessibleEvent seen{event->object(), event->type()};
  // changedStates() marks which states changed, not their new values. Pressed is thus true for a
  // press and for a release alike; whether the key is down now has to be asked of the interface's
  // state().
  if (event->type() == QAccessible::StateChanged)
    seen.Pressed = static_cast<QAccessibleStateChangeEvent*>(event)->changedStates().pressed;
  // The type has to be checked before the cast, since only a text update carries both the old and
  // the new text.
  if (event->type() == QAccessible::TextUpdated) {
    auto* text = static_cast<QAccessibleTextUpdateEvent*>(event);
    seen.Removed = text->textRemoved();
    seen.Inserted = text->textInserted();
  }
  gEvents.push_back(seen);
}

// Catches accessibility events in gEvents for the length of one test. The handler and the active
// flag belong to the whole process, so TearDown() has to put both back or they would reach into
// the next test.
class AccessibilityTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // Emptied before the handler goes in, so that nothing left from an earlier test, with pointers
    // to widgets of a closed window, gets into this one's lists.
    gEvents.clear();
    QAccessible::installUpdateHandler(Record);
  }
  void TearDown() override {
    SetAssistiveTechnology(false);
    QAccessible::installUpdateHandler(nullptr);
    WindowTest::TearDown();
  }

  // As if a screen reader had (or had not) registered on the bus.
  static void SetAssistiveTechnology(bool listening) {
    QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(listening);
  }

  // Qt makes the interface on the first query, keeps it and owns it, so the tests never delete the
  // result. It is null for an object that has none.
  static QAccessibleInterface* Interface(QObject* object) { return QAccessible::queryAccessibleInterface(object); }

  // The events told of the keys and panels, the others (Qt's own) left out.
  std::vector<TAccessibleEvent> ControlEvents() {
    // std::exchange hands over the list and leaves gEvents empty, so each call returns only what
    // was told since the previous call, in the order it was told.
    std::vector<TAccessibleEvent> out;
    for (const TAccessibleEvent& event : std::exchange(gEvents, {}))
      if (dynamic_cast<TShapeWidget*>(event.Object) || dynamic_cast<TPanel*>(event.Object)) out.push_back(event);
    return out;
  }
};

// Name is both the accessible name and the source of the widget's object name. Geometry is
// relative to the client area.
struct TKeyCase {
  const char* Name;
  const char* Description;
  const char* SwedishDescription;
  QRect Geometry;
};

TEST_F(AccessibilityTest, EachKeyIsAButtonNamedAfterItsNoteAtItsPlace) {
  Open();
  // clang-format off: one key a line, as in the layout table
  const std::vector<TKeyCase> cases = {
      {"C", "key C", "tangent C", {24, 24, 33, 105}},  {"C#", "Shift+C", "Skift+C", {48, 32, 17, 57}},
      {"D", "key D", "tangent D", {56, 24, 33, 105}},  {"D#", "Shift+D", "Skift+D", {80, 32, 17, 57}},
      {"E", "key E", "tangent E", {88, 24, 33, 105}},  {"F", "key F", "tangent F", {120, 24, 33, 105}},
      {"F#", "Shift+F", "Skift+F", {144, 32, 17, 57}}, {"G", "key G", "tangent G", {152, 24, 33, 105}},
      {"G#", "Shift+G", "Skift+G", {176, 32, 17, 57}}, {"A", "key A", "tangent A", {184, 24, 33, 105}},
      {"A#", "Shift+A", "Skift+A", {208, 32, 17, 57}}, {"B", "key B", "tangent B", {216, 24, 33, 105}},
  };
  // clang-format on
  const QPoint client = form_->ClientArea()->mapToGlobal(QPoint(0, 0));
  QAccessibleInterface* area = Interface(form_->ClientArea());
  ASSERT_NE(area, nullptr);
  for (const TKeyCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Object names cannot be read straight off the note: '#' becomes 'S', so "C#" is looked up as
    // "ShapeCS".
    TShapeWidget* key =
        form_->findChild<TShapeWidget*>(QStringLiteral("Shape") + QString::fromLatin1(c.Name).replace('#', 'S'));
    ASSERT_NE(key, nullptr);
    QAccessibleInterface* iface = Interface(key);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::Button);
    EXPECT_EQ(iface->text(QAccessible::Name).toStdString(), c.Name);
    EXPECT_EQ(iface->text(QAccessible::Description).toStdString(), c.Description);
    // An accessible rectangle is in screen coordinates. With the client area at (100, 200), C's
    // {24, 24, 33, 105} has to come back as {124, 224, 33, 105}.
    EXPECT_EQ(iface->rect(), c.Geometry.translated(client));
    EXPECT_EQ(iface->parent(), area);
    // Never a place for the keyboard focus.
    EXPECT_FALSE(iface->state().focusable);
    EXPECT_FALSE(iface->state().pressed);
    EXPECT_EQ(QString::fromStdU16String(KeyToolTip(key->Model().Layout)).toStdString(),
              std::string(c.Name) + " (" + c.Description + ")");
  }
  // The window stays open while the language changes, so the description has to follow the
  // language at the time of the query and not the one in force when the window was made.
  SetCommandLine({u"velmora", u"/SWEDISH"});
  for (const TKeyCase& c : cases) {
    TShapeWidget* key =
        form_->findChild<TShapeWidget*>(QStringLiteral("Shape") + QString::fromLatin1(c.Name).replace('#', 'S'));
    EXPECT_EQ(Interface(key)->text(QAccessible::Description).toStdString(), c.SwedishDescription) << c.Name;
  }
}

TEST_F(AccessibilityTest, APressedKeyIsPressedWhileLitAndTellsEachChange) {
  Open();
  SetAssistiveTechnology(true);
  QAccessibleInterface* c = Interface(form_->ShapeC);
  QAccessibleInterface* cs = Interface(form_->ShapeCS);
  Press(Qt::Key_C);
  EXPECT_TRUE(c->state().pressed);
  EXPECT_FALSE(cs->state().pressed);
  // Auto-repeat paints nothing new and tells nothing.
  Send(QEvent::KeyPress, Qt::Key_C, Qt::NoModifier, true);
  Press(Qt::Key_C, Qt::ShiftModifier);
  EXPECT_TRUE(cs->state().pressed);
  Release(Qt::Key_C);
  Release(Qt::Key_C, Qt::ShiftModifier);
  EXPECT_FALSE(c->state().pressed);
  EXPECT_FALSE(cs->state().pressed);
  // Two presses and two releases in the order they were made. The releases say true as well,
  // because Pressed records that the state changed; the repeated C would show up as a fifth entry.
  const std::vector<TAccessibleEvent> expected = {
      {form_->ShapeC, QAccessible::StateChanged, true},
      {form_->ShapeCS, QAccessible::StateChanged, true},
      {form_->ShapeC, QAccessible::StateChanged, true},
      {form_->ShapeCS, QAccessible::StateChanged, true},
  };
  EXPECT_EQ(ControlEvents(), expected);
  // A key that stays silent (octave 10, G#) stays unlit and tells nothing.
  for (int i = 0; i < 6; ++i) Press(Qt::Key_Plus);
  // The six plus presses went from octave 4 to 10 and changed the octave panel's text; those
  // events are dropped here. In octave 10 C is note 120, so G# would be 128, beyond MIDI's highest
  // note, 127.
  gEvents.clear();
  Press(Qt::Key_G, Qt::ShiftModifier);
  EXPECT_FALSE(Interface(form_->ShapeGS)->state().pressed);
  EXPECT_EQ(ControlEvents(), std::vector<TAccessibleEvent>{});
}

TEST_F(AccessibilityTest, EachPanelIsALabelWithItsTextAndTellsEachNewText) {
  Open();
  SetAssistiveTechnology(true);
  struct TPanelCase {
    TPanel* Panel;
    const char* Text;
  };
  for (const TPanelCase& c :
       {TPanelCase{form_->PanelOctave, "Octave 4"}, TPanelCase{form_->PanelInstrument, "[0] Acoustic Grand Piano"}}) {
    QAccessibleInterface* iface = Interface(c.Panel);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::StaticText);
    EXPECT_EQ(iface->text(QAccessible::Name).toStdString(), c.Text);
    QAccessibleTextInterface* text = iface->textInterface();
    ASSERT_NE(text, nullptr);
    // Reads the whole text through the text interface, which has to agree with the name read
    // above.
    EXPECT_EQ(text->text(0, text->characterCount()).toStdString(), c.Text);
    EXPECT_EQ(iface->rect(), c.Panel->geometry().translated(form_->ClientArea()->mapToGlobal(QPoint(0, 0))));
    EXPECT_FALSE(iface->state().focusable);
  }
  Press(Qt::Key_PageDown);
  Press(Qt::Key_Plus);
  // Octave 0 rewrites its text unchanged: nothing new to tell.
  form_->Keyboard.Engine.SelectOctave(0);
  // Drops the events of Page Down, plus and the jump to octave 0. What remains to be judged is
  // OctaveDown() at the lowest octave, where the text cannot change.
  gEvents.clear();
  form_->Keyboard.Engine.OctaveDown();
  EXPECT_EQ(Interface(form_->PanelInstrument)->text(QAccessible::Name).toStdString(), "[1] Bright Acoustic Piano");
  EXPECT_EQ(ControlEvents(), std::vector<TAccessibleEvent>{});
}

TEST_F(AccessibilityTest, PanelChangesAreToldByKeyAndBySong) {
  Open();
  SetAssistiveTechnology(true);
  Press(Qt::Key_PageDown);
  // A panel's text is also its accessible name, so one change gives two events, first the text and
  // then the name.
  const std::vector<TAccessibleEvent> byKey = {
      {form_->PanelInstrument, QAccessible::TextUpdated, false, "[0] Acoustic Grand Piano",
       "[1] Bright Acoustic Piano"},
      {form_->PanelInstrument, QAccessible::NameChanged},
  };
  EXPECT_EQ(ControlEvents(), byKey);
  // A song that raises the octave and puts it back.
  QGuiApplication::clipboard()->setText(QStringLiteral("$-MIDI-$ #V=1 +"));
  Press(Qt::Key_V, Qt::ControlModifier);
  // The song has played to its end when Press() returns, so both octave changes are in the list:
  // up from 4 to 5 by the "+", then back to 4. The earlier ControlEvents() call has already taken
  // Page Down's events out.
  const std::vector<TAccessibleEvent> bySong = {
      {form_->PanelOctave, QAccessible::TextUpdated, false, "Octave 4", "Octave 5"},
      {form_->PanelOctave, QAccessible::NameChanged},
      {form_->PanelOctave, QAccessible::TextUpdated, false, "Octave 5", "Octave 4"},
      {form_->PanelOctave, QAccessible::NameChanged},
  };
  EXPECT_EQ(ControlEvents(), bySong);
}

TEST_F(AccessibilityTest, NoKeyOrPanelTakesTheFocus) {
  Open();
  SetAssistiveTechnology(true);
  Press(Qt::Key_C);
  Press(Qt::Key_PageDown);
  EXPECT_EQ(QApplication::focusWidget(), form_.get());
  // findChildren() searches at every depth, so this covers any widget added inside the client area
  // later, not just keys and panels.
  for (QWidget* control : form_->ClientArea()->findChildren<QWidget*>())
    EXPECT_EQ(control->focusPolicy(), Qt::NoFocus) << control->objectName().toStdString();
}

TEST_F(AccessibilityTest, AKeysTooltipNamesItsNoteAndComputerKeyInTheLanguageShown) {
  Open();
  for (const auto& [language, text] :
       {std::pair{u"/ENGLISH", "C# (Shift+C)"}, std::pair{u"/SWEDISH", "C# (Skift+C)"}}) {
    SetCommandLine({u"velmora", language});
    const QPoint centre = form_->ShapeCS->rect().center();
    // Sent straight to the key, the help event shows the tooltip at once, without a pointer
    // resting there. It needs the same point twice, within the widget and on the screen.
    QHelpEvent help(QEvent::ToolTip, centre, form_->ShapeCS->mapToGlobal(centre));
    QCoreApplication::sendEvent(form_->ShapeCS, &help);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text().toStdString(), text);
    QToolTip::hideText();
  }
}

// A song sleeps between its notes. A screen reader's questions (calls of
// the bus, queued to the window's thread) are answered meanwhile while one
// listens; a key waits for the song's handler either way.
TEST_F(AccessibilityTest, ASongsSleepAnswersAListeningScreenReaderOnly) {
  Open();
  for (const bool listening : {false, true}) {
    SCOPED_TRACE(listening ? "listening" : "no screen reader");
    SetAssistiveTechnology(listening);
    bool answered = false;
    // Queued ahead of the key press and for the same window, so the two differ only in kind: this
    // is a queued call, as a screen reader's question is, and the other is input.
    QMetaObject::invokeMethod(
        form_.get(), [&answered] { answered = true; }, Qt::QueuedConnection);
    QCoreApplication::postEvent(form_.get(), new QKeyEvent(QEvent::KeyPress, Qt::Key_C, Qt::NoModifier));
    form_->Keyboard.Shell().Sleep(0);
    EXPECT_EQ(answered, listening);
    EXPECT_EQ(Lit(), std::vector<std::string>{});
    // Delivers whatever the sleep left in the queue: the key press in both rounds, and the call as
    // well when nobody was listening.
    QCoreApplication::processEvents();
    EXPECT_TRUE(answered);
    EXPECT_EQ(Lit(), std::vector<std::string>{"C"});
    // Lets C go so that the second round starts with the key unlit and its press counts as a new
    // one.
    Release(Qt::Key_C);
  }
}

}  // namespace
}  // namespace velmora::test
