// Playing the on-screen keys with the mouse: which key gets the press and
// which one the release.

#include <QMessageBox>
#include <QTimer>

#include "tests/main/qt/WindowFixture.h"

namespace velmora::test {
namespace {

using Strings = std::vector<std::string>;

class MouseTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    Open();
  }
  // A point of the client area, as the window system would route it.
  void MousePress(Qt::MouseButton button, QPoint client) {
    QTest::mousePress(form->ClientArea(), button, Qt::NoModifier, client);
  }
  void MouseRelease(Qt::MouseButton button, QPoint client) {
    QTest::mouseRelease(form->ClientArea(), button, Qt::NoModifier, client);
  }
  static QPoint CentreOf(const TShapeWidget* shape) { return shape->geometry().center(); }
};

TEST_F(MouseTest, EveryButtonPlaysAKeyFromPressToRelease) {
  for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
    SCOPED_TRACE(button);
    MousePress(button, CentreOf(form->ShapeC));
    EXPECT_EQ(Lit(), Strings{"C"});
    MouseRelease(button, CentreOf(form->ShapeC));
    EXPECT_EQ(Messages(), (Strings{"on 48", "off 48"}));
    EXPECT_EQ(Lit(), Strings{});
  }
}

TEST_F(MouseTest, TheTopmostKeyUnderThePointerGetsThePress) {
  struct Case {
    QPoint point;
    const char* key;
    int note;
  };
  for (const Case& c : {Case{{50, 40}, "C#", 49},   // black key over C and D
                        Case{{55, 100}, "C", 48},   // C alone
                        Case{{56, 100}, "D", 50},   // the column C and D share: the right one
                        Case{{216, 30}, "B", 59},   // the column A and B share, above A#
                        Case{{224, 88}, "A#", 58},  // bottom row of A#
                        Case{{224, 89}, "B", 59}}) {
    SCOPED_TRACE(c.key);
    MousePress(Qt::LeftButton, c.point);
    EXPECT_EQ(Lit(), Strings{c.key});
    MouseRelease(Qt::LeftButton, c.point);
    EXPECT_EQ(Messages(), (Strings{"on " + std::to_string(c.note), "off " + std::to_string(c.note)}));
  }
  MousePress(Qt::LeftButton, {10, 10});  // beside the keys
  MouseRelease(Qt::LeftButton, {10, 10});
  EXPECT_EQ(Messages(), Strings{});
}

TEST_F(MouseTest, TheLeftButtonsReleaseGoesToThePressedKeyWhereverThePointerIs) {
  for (QPoint elsewhere : {CentreOf(form->ShapeG), QPoint(10, 200), QPoint(-40, -40), QPoint(400, 300)}) {
    MousePress(Qt::LeftButton, CentreOf(form->ShapeE));
    QTest::mouseMove(form->ClientArea(), CentreOf(form->ShapeF));  // sliding plays nothing
    MouseRelease(Qt::LeftButton, elsewhere);
    EXPECT_EQ(Messages(), (Strings{"on 52", "off 52"}));
    EXPECT_EQ(Lit(), Strings{});
  }
}

TEST_F(MouseTest, RightAndMiddleReleasesGoToTheKeyUnderThePointer) {
  for (Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton}) {
    SCOPED_TRACE(button);
    // Over another key: that key is released (idle, nothing to send); the
    // pressed one sounds on.
    MousePress(button, CentreOf(form->ShapeC));
    MouseRelease(button, CentreOf(form->ShapeD));
    EXPECT_EQ(Messages(), Strings{"on 48"});
    EXPECT_EQ(Lit(), Strings{"C"});
    // Over no key: nothing is released at all.
    MousePress(button, CentreOf(form->ShapeE));
    MouseRelease(button, QPoint(10, 200));
    EXPECT_EQ(Messages(), Strings{"on 52"});
    EXPECT_EQ(Lit(), (Strings{"C", "E"}));
    // Pressing and releasing them again ends them.
    for (TShapeWidget* key : {form->ShapeC, form->ShapeE}) {
      MousePress(button, CentreOf(key));
      MouseRelease(button, CentreOf(key));
    }
    EXPECT_EQ(Messages(), (Strings{"off 48", "off 52"}));
  }
}

TEST_F(MouseTest, ARightReleaseOverAKeyAfterAPressBesideTheKeysReleasesThatKey) {
  Press(Qt::Key_G);
  MousePress(Qt::RightButton, {10, 200});
  MouseRelease(Qt::RightButton, CentreOf(form->ShapeG));
  EXPECT_EQ(Messages(), (Strings{"on 55", "off 55"}));
}

TEST_F(MouseTest, APressWhileAnotherButtonIsHeldPlaysTheKeyUnderThePointer) {
  // Qt hands a second press to the widget that got the first one.
  MousePress(Qt::RightButton, CentreOf(form->ShapeC));
  MousePress(Qt::LeftButton, CentreOf(form->ShapeE));
  EXPECT_EQ(Messages(), (Strings{"on 48", "on 52"}));
  EXPECT_EQ(Lit(), (Strings{"C", "E"}));
  MouseRelease(Qt::LeftButton, CentreOf(form->ShapeE));
  EXPECT_EQ(Messages(), Strings{"off 52"});
  MouseRelease(Qt::RightButton, CentreOf(form->ShapeC));
  EXPECT_EQ(Messages(), Strings{"off 48"});

  // With the right button held beside the keys, a left click plays.
  MousePress(Qt::RightButton, {10, 200});
  MousePress(Qt::LeftButton, CentreOf(form->ShapeG));
  MouseRelease(Qt::LeftButton, CentreOf(form->ShapeG));
  MouseRelease(Qt::RightButton, {10, 200});
  EXPECT_EQ(Messages(), (Strings{"on 55", "off 55"}));
}

TEST_F(MouseTest, OnlyTheLeftButtonsReleaseFollowsItsCaptureWhileTwoButtonsAreHeld) {
  // The other button's release goes to the key under the pointer, so each
  // key gets its own release and nothing is left sounding.
  struct Step {
    bool press;
    Qt::MouseButton button;
    TShapeWidget* TfrmMain::*key;  // where the pointer is
  };
  struct Case {
    const char* label;
    std::vector<Step> steps;
    Strings messages;
  };
  const Case cases[] = {
      {"left on C, right on D",
       {{true, Qt::LeftButton, &TfrmMain::ShapeC},
        {true, Qt::RightButton, &TfrmMain::ShapeD},
        {false, Qt::RightButton, &TfrmMain::ShapeD},
        {false, Qt::LeftButton, &TfrmMain::ShapeD}},
       {"on 48", "on 50", "off 50", "off 48"}},
      {"middle on E, left on F, middle let go over E",
       {{true, Qt::MiddleButton, &TfrmMain::ShapeE},
        {true, Qt::LeftButton, &TfrmMain::ShapeF},
        {false, Qt::MiddleButton, &TfrmMain::ShapeE},
        {false, Qt::LeftButton, &TfrmMain::ShapeE}},
       {"on 52", "on 53", "off 52", "off 53"}},
      {"left on A, middle on B, left let go first",
       {{true, Qt::LeftButton, &TfrmMain::ShapeA},
        {true, Qt::MiddleButton, &TfrmMain::ShapeB},
        {false, Qt::LeftButton, &TfrmMain::ShapeB},
        {false, Qt::MiddleButton, &TfrmMain::ShapeB}},
       {"on 57", "on 59", "off 57", "off 59"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (const Step& step : c.steps) {
      const QPoint at = CentreOf(form.get()->*step.key);
      if (step.press)
        MousePress(step.button, at);
      else
        MouseRelease(step.button, at);
    }
    EXPECT_EQ(Messages(), c.messages);
    EXPECT_EQ(Lit(), Strings{});
    for (int note = 0; note < 128; ++note) EXPECT_FALSE(form->Keyboard.Midi.IsSounding(note)) << note;
  }
}

TEST_F(MouseTest, AReleaseAfterAModalBoxReachesTheKeyUnderThePointer) {
  for (Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton}) {
    SCOPED_TRACE(button);
    form->activateWindow();  // for the shortcut; the box took the focus
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    MousePress(button, CentreOf(form->ShapeG));
    bool sawBox = false;
    QTimer::singleShot(0, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        sawBox = true;
        box->accept();
      }
    });
    QTest::keyClick(Window(), Qt::Key_F1);
    EXPECT_TRUE(sawBox);
    MouseRelease(button, CentreOf(form->ShapeG));
    EXPECT_EQ(Messages(), (Strings{"on 55", "off 55"}));
    EXPECT_EQ(Lit(), Strings{});
  }
}

TEST_F(MouseTest, DoubleClickPlaysTwice) {
  QTest::mouseDClick(form->ClientArea(), Qt::LeftButton, Qt::NoModifier, CentreOf(form->ShapeA));
  EXPECT_EQ(Messages(), (Strings{"on 57", "off 57", "on 57", "off 57"}));
  EXPECT_EQ(Lit(), Strings{});
}

TEST_F(MouseTest, KeyboardAndMouseHoldingOneNoteEndItAtTheFirstRelease) {
  Press(Qt::Key_C);
  MousePress(Qt::LeftButton, CentreOf(form->ShapeC));
  MouseRelease(Qt::LeftButton, CentreOf(form->ShapeC));
  Release(Qt::Key_C);
  EXPECT_EQ(Messages(), (Strings{"on 48", "off 48"}));
}

TEST_F(MouseTest, AnOctaveChangeWhileTheButtonIsHeldLeavesTheNoteSounding) {
  MousePress(Qt::LeftButton, CentreOf(form->ShapeC));
  Press(Qt::Key_Plus, Qt::KeypadModifier);
  MouseRelease(Qt::LeftButton, CentreOf(form->ShapeC));
  EXPECT_EQ(Messages(), Strings{"on 48"});
  EXPECT_EQ(Lit(), Strings{});
  EXPECT_TRUE(form->Keyboard.Midi.IsSounding(48));
}

TEST_F(MouseTest, AModalBoxTakesTheCaptureAndTheHeldKeyIsReleasedThen) {
  MousePress(Qt::LeftButton, CentreOf(form->ShapeE));
  Strings whileBoxOpen;
  bool sawBox = false;
  QTimer::singleShot(0, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      sawBox = true;
      whileBoxOpen = Messages();
      box->close();
    }
  });
  form->mnuMainHelpAbout->trigger();
  EXPECT_TRUE(sawBox);
  EXPECT_EQ(whileBoxOpen, (Strings{"on 52", "off 52"}));
  EXPECT_EQ(Lit(), Strings{});
}

}  // namespace
}  // namespace velmora::test
