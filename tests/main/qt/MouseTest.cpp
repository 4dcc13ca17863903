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
    QTest::mousePress(form_->ClientArea(), button, Qt::NoModifier, client);
  }
  void MouseRelease(Qt::MouseButton button, QPoint client) {
    QTest::mouseRelease(form_->ClientArea(), button, Qt::NoModifier, client);
  }
  static QPoint CentreOf(const TShapeWidget* shape) { return shape->geometry().center(); }
};

TEST_F(MouseTest, EveryButtonPlaysAKeyFromPressToRelease) {
  for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
    SCOPED_TRACE(button);
    MousePress(button, CentreOf(form_->ShapeC));
    EXPECT_EQ(Lit(), Strings{"C"});
    MouseRelease(button, CentreOf(form_->ShapeC));
    EXPECT_EQ(Messages(), (Strings{"on 48", "off 48"}));
    EXPECT_EQ(Lit(), Strings{});
  }
}

TEST_F(MouseTest, TheTopmostKeyUnderThePointerGetsThePress) {
  struct TCase {
    QPoint Point;
    const char* Key;
    int Note;
  };
  for (const TCase& c : {TCase{{50, 40}, "C#", 49},   // black key over C and D
                         TCase{{55, 100}, "C", 48},   // C alone
                         TCase{{56, 100}, "D", 50},   // the column C and D share: the right one
                         TCase{{216, 30}, "B", 59},   // the column A and B share, above A#
                         TCase{{224, 88}, "A#", 58},  // bottom row of A#
                         TCase{{224, 89}, "B", 59}}) {
    SCOPED_TRACE(c.Key);
    MousePress(Qt::LeftButton, c.Point);
    EXPECT_EQ(Lit(), Strings{c.Key});
    MouseRelease(Qt::LeftButton, c.Point);
    EXPECT_EQ(Messages(), (Strings{"on " + std::to_string(c.Note), "off " + std::to_string(c.Note)}));
  }
  MousePress(Qt::LeftButton, {10, 10});  // beside the keys
  MouseRelease(Qt::LeftButton, {10, 10});
  EXPECT_EQ(Messages(), Strings{});
}

TEST_F(MouseTest, TheLeftButtonsReleaseGoesToThePressedKeyWhereverThePointerIs) {
  for (QPoint elsewhere : {CentreOf(form_->ShapeG), QPoint(10, 200), QPoint(-40, -40), QPoint(400, 300)}) {
    MousePress(Qt::LeftButton, CentreOf(form_->ShapeE));
    QTest::mouseMove(form_->ClientArea(), CentreOf(form_->ShapeF));  // sliding plays nothing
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
    MousePress(button, CentreOf(form_->ShapeC));
    MouseRelease(button, CentreOf(form_->ShapeD));
    EXPECT_EQ(Messages(), Strings{"on 48"});
    EXPECT_EQ(Lit(), Strings{"C"});
    // Over no key: nothing is released at all.
    MousePress(button, CentreOf(form_->ShapeE));
    MouseRelease(button, QPoint(10, 200));
    EXPECT_EQ(Messages(), Strings{"on 52"});
    EXPECT_EQ(Lit(), (Strings{"C", "E"}));
    // Pressing and releasing them again ends them.
    for (TShapeWidget* key : {form_->ShapeC, form_->ShapeE}) {
      MousePress(button, CentreOf(key));
      MouseRelease(button, CentreOf(key));
    }
    EXPECT_EQ(Messages(), (Strings{"off 48", "off 52"}));
  }
}

TEST_F(MouseTest, ARightReleaseOverAKeyAfterAPressBesideTheKeysReleasesThatKey) {
  Press(Qt::Key_G);
  MousePress(Qt::RightButton, {10, 200});
  MouseRelease(Qt::RightButton, CentreOf(form_->ShapeG));
  EXPECT_EQ(Messages(), (Strings{"on 55", "off 55"}));
}

TEST_F(MouseTest, APressWhileAnotherButtonIsHeldPlaysTheKeyUnderThePointer) {
  // Qt hands a second press to the widget that got the first one.
  MousePress(Qt::RightButton, CentreOf(form_->ShapeC));
  MousePress(Qt::LeftButton, CentreOf(form_->ShapeE));
  EXPECT_EQ(Messages(), (Strings{"on 48", "on 52"}));
  EXPECT_EQ(Lit(), (Strings{"C", "E"}));
  MouseRelease(Qt::LeftButton, CentreOf(form_->ShapeE));
  EXPECT_EQ(Messages(), Strings{"off 52"});
  MouseRelease(Qt::RightButton, CentreOf(form_->ShapeC));
  EXPECT_EQ(Messages(), Strings{"off 48"});

  // With the right button held beside the keys, a left click plays.
  MousePress(Qt::RightButton, {10, 200});
  MousePress(Qt::LeftButton, CentreOf(form_->ShapeG));
  MouseRelease(Qt::LeftButton, CentreOf(form_->ShapeG));
  MouseRelease(Qt::RightButton, {10, 200});
  EXPECT_EQ(Messages(), (Strings{"on 55", "off 55"}));
}

TEST_F(MouseTest, OnlyTheLeftButtonsReleaseFollowsItsCaptureWhileTwoButtonsAreHeld) {
  // The other button's release goes to the key under the pointer, so each
  // key gets its own release and nothing is left sounding.
  struct TStep {
    bool Press;
    Qt::MouseButton Button;
    TShapeWidget* TfrmMain::*Key;  // where the pointer is
  };
  struct TCase {
    const char* Label;
    std::vector<TStep> Steps;
    Strings Messages;
  };
  const TCase cases[] = {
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
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    for (const TStep& step : c.Steps) {
      const QPoint at = CentreOf(form_.get()->*step.Key);
      if (step.Press)
        MousePress(step.Button, at);
      else
        MouseRelease(step.Button, at);
    }
    EXPECT_EQ(Messages(), c.Messages);
    EXPECT_EQ(Lit(), Strings{});
    for (int note = 0; note < 128; ++note) EXPECT_FALSE(form_->Keyboard.Midi.IsSounding(note)) << note;
  }
}

TEST_F(MouseTest, AReleaseAfterAModalBoxReachesTheKeyUnderThePointer) {
  for (Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton}) {
    SCOPED_TRACE(button);
    form_->activateWindow();  // for the shortcut; the box took the focus
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
    MousePress(button, CentreOf(form_->ShapeG));
    bool sawBox = false;
    QTimer::singleShot(0, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        sawBox = true;
        box->accept();
      }
    });
    QTest::keyClick(Window(), Qt::Key_F1);
    EXPECT_TRUE(sawBox);
    MouseRelease(button, CentreOf(form_->ShapeG));
    EXPECT_EQ(Messages(), (Strings{"on 55", "off 55"}));
    EXPECT_EQ(Lit(), Strings{});
  }
}

TEST_F(MouseTest, DoubleClickPlaysTwice) {
  QTest::mouseDClick(form_->ClientArea(), Qt::LeftButton, Qt::NoModifier, CentreOf(form_->ShapeA));
  EXPECT_EQ(Messages(), (Strings{"on 57", "off 57", "on 57", "off 57"}));
  EXPECT_EQ(Lit(), Strings{});
}

TEST_F(MouseTest, KeyboardAndMouseHoldingOneNoteEndItAtTheFirstRelease) {
  Press(Qt::Key_C);
  MousePress(Qt::LeftButton, CentreOf(form_->ShapeC));
  MouseRelease(Qt::LeftButton, CentreOf(form_->ShapeC));
  Release(Qt::Key_C);
  EXPECT_EQ(Messages(), (Strings{"on 48", "off 48"}));
}

TEST_F(MouseTest, AnOctaveChangeWhileTheButtonIsHeldLeavesTheNoteSounding) {
  MousePress(Qt::LeftButton, CentreOf(form_->ShapeC));
  Press(Qt::Key_Plus, Qt::KeypadModifier);
  MouseRelease(Qt::LeftButton, CentreOf(form_->ShapeC));
  EXPECT_EQ(Messages(), Strings{"on 48"});
  EXPECT_EQ(Lit(), Strings{});
  EXPECT_TRUE(form_->Keyboard.Midi.IsSounding(48));
}

TEST_F(MouseTest, AModalBoxTakesTheCaptureAndTheHeldKeyIsReleasedThen) {
  MousePress(Qt::LeftButton, CentreOf(form_->ShapeE));
  Strings whileBoxOpen;
  bool sawBox = false;
  QTimer::singleShot(0, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      sawBox = true;
      whileBoxOpen = Messages();
      box->close();
    }
  });
  form_->mnuMainHelpAbout->trigger();
  EXPECT_TRUE(sawBox);
  EXPECT_EQ(whileBoxOpen, (Strings{"on 52", "off 52"}));
  EXPECT_EQ(Lit(), Strings{});
}

}  // namespace
}  // namespace velmora::test
