// What the window shows after a dispatch point: every change made by the
// handlers that ran there, before the caller goes on (a song then sleeps).

#include <QMouseEvent>

#include "main/qt/FormToolz.h"
#include "tests/main/qt/WindowFixture.h"

namespace velmora::test {
namespace {

// Records the colour of a key each time it is painted, and calls onPaint.
class PaintRecorder : public QObject {
 public:
  explicit PaintRecorder(TShapeWidget* shape, std::function<void()> onPaint = {})
      : shape_(shape), onPaint_(std::move(onPaint)) {
    shape->installEventFilter(this);
  }
  std::vector<TColor> painted;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == shape_ && event->type() == QEvent::Paint) {
      painted.push_back(shape_->Model().BrushColor());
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
  struct Case {
    const char* name;
    std::function<void()> queue;  // an event that reaches a handler at the dispatch
    TShapeWidget* TfrmMain::*key;
    TColor shown;
  };
  const std::vector<Case> cases = {
      {"a key pressed",
       [this] { QCoreApplication::postEvent(form.get(), new QKeyEvent(QEvent::KeyPress, Qt::Key_G, Qt::NoModifier)); },
       &TfrmMain::ShapeG, PressedWhiteKeyColor},
      {"the key released",
       [this] {
         QCoreApplication::postEvent(form.get(), new QKeyEvent(QEvent::KeyRelease, Qt::Key_G, Qt::NoModifier));
       },
       &TfrmMain::ShapeG, clWhite},
      {"a black key pressed",
       [this] {
         QCoreApplication::postEvent(form.get(), new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::ShiftModifier));
       },
       &TfrmMain::ShapeAS, PressedBlackKeyColor},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PaintRecorder recorder(form.get()->*c.key);
    c.queue();
    ProcessPendingMessages();
    ASSERT_FALSE(recorder.painted.empty()) << "not painted before the dispatch returned";
    EXPECT_EQ(recorder.painted.back(), c.shown);
  }
}

// The icon is set once the keys have been painted, in every size the desktop
// installs.
TEST_F(WindowTest, IconFollowsTheFirstPaintInEverySize) {
  Create();
  bool iconAtFirstPaint = true;
  const PaintRecorder recorder(form->ShapeC, [&] {
    if (recorder.painted.size() == 1) iconAtFirstPaint = !form->windowIcon().isNull();
  });
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  for (int i = 0; i < 100 && form->windowIcon().isNull(); ++i) QTest::qWait(10);
  ASSERT_FALSE(recorder.painted.empty());
  EXPECT_FALSE(iconAtFirstPaint);
  std::vector<int> sizes;
  for (const QSize& size : form->windowIcon().availableSizes()) sizes.push_back(size.width());
  EXPECT_EQ(sizes, (std::vector<int>{16, 22, 24, 32, 48, 64, 128, 256}));
}

}  // namespace
}  // namespace velmora::test
