// What the window shows after a dispatch point: every change made by the
// handlers that ran there, before the caller goes on (a song then sleeps).

#include <QMouseEvent>

#include "main/qt/FormToolz.h"
#include "tests/main/qt/WindowFixture.h"

namespace velmora::test {
namespace {

// Records the colour of a key each time it is painted.
class TPaintRecorder : public QObject {
 public:
  explicit TPaintRecorder(TShapeWidget* shape) : shape_(shape) { shape->installEventFilter(this); }
  std::vector<TColor> Painted;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == shape_ && event->type() == QEvent::Paint) Painted.push_back(shape_->Model().BrushColor());
    return false;
  }

 private:
  TShapeWidget* shape_;
};

TEST_F(WindowTest, ProcessPendingMessagesPaintsWhatItsHandlersChanged) {
  Open();
  QCoreApplication::processEvents();  // the first paint
  struct TCase {
    const char* Name;
    std::function<void()> Queue;  // an event that reaches a handler at the dispatch
    TShapeWidget* TfrmMain::*Key;
    TColor Shown;
  };
  const std::vector<TCase> cases = {
      {"a key pressed",
       [this] { QCoreApplication::postEvent(form_.get(), new QKeyEvent(QEvent::KeyPress, Qt::Key_G, Qt::NoModifier)); },
       &TfrmMain::ShapeG, PressedWhiteKeyColor},
      {"the key released",
       [this] {
         QCoreApplication::postEvent(form_.get(), new QKeyEvent(QEvent::KeyRelease, Qt::Key_G, Qt::NoModifier));
       },
       &TfrmMain::ShapeG, clWhite},
      {"a black key pressed",
       [this] {
         QCoreApplication::postEvent(form_.get(), new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::ShiftModifier));
       },
       &TfrmMain::ShapeAS, PressedBlackKeyColor},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TPaintRecorder recorder(form_.get()->*c.Key);
    c.Queue();
    ProcessPendingMessages();
    ASSERT_FALSE(recorder.Painted.empty()) << "not painted before the dispatch returned";
    EXPECT_EQ(recorder.Painted.back(), c.Shown);
  }
}

}  // namespace
}  // namespace velmora::test
