// The window at a scale factor above 1 (QT_SCALE_FACTOR set by ctest): it
// shows what it shows at scale 1, scaled, and a click on a device pixel
// plays the key drawn on that pixel.

#include <qpa/qwindowsysteminterface.h>

#include <QImage>
#include <QPainter>
#include <QtMath>
#include <map>

#include "tests/main/qt/WindowFixture.h"

namespace velmora::test {
namespace {

class ScaleTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    Open();
    QCoreApplication::processEvents();
    scale_ = form_->devicePixelRatioF();
    ASSERT_GT(scale_, 1.0) << "run with QT_SCALE_FACTOR above 1";
  }

  // The whole window in device pixels, as its backing store gets it.
  QImage Shot() { return form_->grab().toImage().convertToFormat(QImage::Format_RGB32); }

  // The window's device pixel of the client area's top left corner.
  QPointF ClientOrigin() const { return QPointF(form_->ClientArea()->mapTo(form_.get(), QPoint(0, 0))) * scale_; }

  // A press or release of the left button with the pointer on device pixel
  // (x, y) of the window, as the window system reports it.
  void Mouse(QEvent::Type type, QPoint device) {
    const QPointF local(device);
    const QPointF global = QPointF(form_->mapToGlobal(QPoint(0, 0))) * scale_ + local;
    const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
    QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::SynchronousDelivery>(Window(), local, global, held,
                                                                                          Qt::LeftButton, type);
  }

  qreal scale_ = 1;
};

// Which key each device pixel of a key's face shows: the pixels that take
// the pressed colour when that key alone is played from the keyboard.
std::map<std::pair<int, int>, std::string> FacePixels(TfrmMain& form, const std::function<QImage()>& shot) {
  struct TKey {
    Qt::Key Letter;
    bool Shift;
  };
  const std::map<std::string, TKey> keys = {
      {"C", {Qt::Key_C, false}}, {"D", {Qt::Key_D, false}}, {"E", {Qt::Key_E, false}}, {"F", {Qt::Key_F, false}},
      {"G", {Qt::Key_G, false}}, {"A", {Qt::Key_A, false}}, {"B", {Qt::Key_B, false}}, {"C#", {Qt::Key_C, true}},
      {"D#", {Qt::Key_D, true}}, {"F#", {Qt::Key_F, true}}, {"G#", {Qt::Key_G, true}}, {"A#", {Qt::Key_A, true}},
  };
  const QImage idle = shot();
  std::map<std::pair<int, int>, std::string> owner;
  for (const auto& [name, key] : keys) {
    const Qt::KeyboardModifiers mods = key.Shift ? Qt::ShiftModifier : Qt::NoModifier;
    QTest::keyPress(form.windowHandle(), key.Letter, mods);
    const QImage lit = shot();
    QTest::keyRelease(form.windowHandle(), key.Letter, mods);
    for (int y = 0; y < idle.height(); ++y)
      for (int x = 0; x < idle.width(); ++x)
        if (lit.pixel(x, y) != idle.pixel(x, y)) owner[{x, y}] = name;
  }
  return owner;
}

TEST_F(ScaleTest, AClickPlaysTheKeyDrawnUnderThePointer) {
  const auto owner = FacePixels(*form_, [this] { return Shot(); });
  output_->Messages.clear();
  ASSERT_FALSE(owner.empty());
  // Two rows across all keys: through the black keys and below them, and
  // every column of each.
  const QPointF origin = ClientOrigin();
  int checked = 0, wrong = 0;
  std::string firstWrong;
  for (const int logicalY : {60, 114}) {
    const int y = qCeil(origin.y() + logicalY * scale_);
    for (int x = qFloor(origin.x()); x < qCeil(origin.x() + form_->ClientArea()->width() * scale_); ++x) {
      const auto it = owner.find({x, y});
      if (it == owner.end()) continue;  // an outline or the background
      Mouse(QEvent::MouseButtonPress, {x, y});
      const std::vector<std::string> lit = Lit();
      Mouse(QEvent::MouseButtonRelease, {x, y});
      ++checked;
      if (lit != std::vector<std::string>{it->second}) {
        if (wrong++ == 0)
          firstWrong = "device pixel " + std::to_string(x) + "," + std::to_string(y) + " shows " + it->second +
                       ", the click played " + (lit.empty() ? std::string("nothing") : lit.front());
      }
    }
  }
  EXPECT_GT(checked, 200);
  EXPECT_EQ(wrong, 0) << firstWrong;
  EXPECT_EQ(Lit(), std::vector<std::string>{});
}

TEST_F(ScaleTest, KeysAndPanelsLookAsAtScaleOneScaled) {
  // Scale 1 drawn by the same widgets into an image of one pixel per pixel.
  QWidget* client = form_->ClientArea();
  QImage reference(client->size(), QImage::Format_RGB32);
  reference.setDevicePixelRatio(1);
  client->render(&reference);
  const QImage shot = Shot();
  const QPointF origin = ClientOrigin();

  // The panels' captions are drawn by the font at each size: only their
  // bevels are compared.
  std::vector<QRect> captions;
  for (const TPanel* panel : {form_->PanelOctave, form_->PanelInstrument})
    captions.push_back(panel->geometry().adjusted(2, 2, -2, -2));
  auto inCaption = [&captions](int x, int y) {
    for (const QRect& r : captions)
      if (r.contains(x, y)) return true;
    return false;
  };

  int wrong = 0;
  std::string firstWrong;
  const int width = client->width(), height = client->height();
  for (int y = qCeil(origin.y()); y < qFloor(origin.y() + height * scale_); ++y) {
    for (int x = qCeil(origin.x()); x < qFloor(origin.x() + width * scale_); ++x) {
      // The logical pixels this device pixel overlaps: one at scale 2, one
      // or two at 1.5; it must show one of them.
      const QPointF first((x - origin.x()) / scale_, (y - origin.y()) / scale_);
      const QPointF last((x + 1 - origin.x()) / scale_ - 1e-6, (y + 1 - origin.y()) / scale_ - 1e-6);
      bool matches = false, skip = false;
      for (int ly : {qFloor(first.y()), qFloor(last.y())})
        for (int lx : {qFloor(first.x()), qFloor(last.x())}) {
          if (lx >= width || ly >= height || inCaption(lx, ly))
            skip = true;
          else if (reference.pixel(lx, ly) == shot.pixel(x, y))
            matches = true;
        }
      if (skip || matches) continue;
      if (wrong++ == 0)
        firstWrong = "device pixel " + std::to_string(x) + "," + std::to_string(y) + " (logical " +
                     std::to_string(qFloor(first.x())) + "," + std::to_string(qFloor(first.y())) + ") is " +
                     QColor(shot.pixel(x, y)).name().toStdString() + ", at scale 1 " +
                     QColor(reference.pixel(qFloor(first.x()), qFloor(first.y()))).name().toStdString();
    }
  }
  EXPECT_EQ(wrong, 0) << firstWrong;
  if (wrong > 0) shot.save(QDir::temp().filePath(QStringLiteral("velmora-scale-%1.png").arg(scale_)));
}

}  // namespace
}  // namespace velmora::test
