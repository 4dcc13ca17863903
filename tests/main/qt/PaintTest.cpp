// What the window shows after a dispatch point: every change made by the
// handlers that ran there, before the caller goes on (a song then sleeps).

#include <QMouseEvent>

#include "main/qt/FormToolz.h"
#include "tests/main/qt/WindowFixture.h"

namespace velmora::test {
namespace {

// Records the colour of a key each time it is painted, and calls onPaint.
class TPaintRecorder : public QObject {
 public:
  explicit TPaintRecorder(TShapeWidget* shape, std::function<void()> onPaint = {})
      : shape_(shape), onPaint_(std::move(onPaint)) {
    shape->installEventFilter(this);
  }
  std::vector<TColor> Painted;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == shape_ && event->type() == QEvent::Paint) {
      Painted.push_back(shape_->Model().BrushColor());
      if (onPaint_) onPaint_();
    }
    return false;
  }

 private:
  TShapeWidget* shape_;
  std::function<void()> onPaint_;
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

// The icon is set once the keys have been painted, in every size the desktop
// installs.
TEST_F(WindowTest, IconFollowsTheFirstPaintInEverySize) {
  Create();
  bool iconAtFirstPaint = true;
  const TPaintRecorder recorder(form_->ShapeC, [&] {
    if (recorder.Painted.size() == 1) iconAtFirstPaint = !form_->windowIcon().isNull();
  });
  form_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
  for (int i = 0; i < 100 && form_->windowIcon().isNull(); ++i) QTest::qWait(10);
  ASSERT_FALSE(recorder.Painted.empty());
  EXPECT_FALSE(iconAtFirstPaint);
  std::vector<int> sizes;
  for (const QSize& size : form_->windowIcon().availableSizes()) sizes.push_back(size.width());
  EXPECT_EQ(sizes, (std::vector<int>{16, 22, 24, 32, 48, 64, 128, 256}));
}

}  // namespace
}  // namespace velmora::test
