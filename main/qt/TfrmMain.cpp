#include "main/qt/TfrmMain.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLayout>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <QWindow>
#include <QtMath>
#include <algorithm>
#include <chrono>
#include <thread>

#include "generated/Version.h"
#include "main/Application.h"
#include "main/Texts.h"
#include "main/qt/AboutBox.h"
#include "main/qt/ClipboardToolz.h"
#include "main/qt/FormToolz.h"
#include "main/qt/KeyTranslation.h"
#include "main/qt/TitleBar.h"
#include "main/qt/Wayland.h"
#include "main/qt/X11.h"
#include "toolz/INIToolz.h"

namespace velmora {

TApplication Application;

namespace {

constexpr int kClientWidth = 273;
constexpr int kClientHeight = 241;

QString Q(const Text& text) { return QString::fromStdU16String(text); }

QFont WindowFont() {
  QFont font(QStringLiteral("Verdana"));
  font.setPixelSize(11);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

// The icon the desktop shows in its menu, in every size it installs.
QIcon VelmoraIcon() {
  QIcon icon;
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
    icon.addFile(QStringLiteral(":/icons/%1x%1/apps/velmora.png").arg(size), QSize(size, size));
  return icon;
}

}  // namespace

TfrmMain::TfrmMain(std::unique_ptr<midi::TMidiOutput> output, std::string settingsFile,
                   const midi::TMidiSettings& settings)
    : QMainWindow(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                               Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      Keyboard(*this, std::move(output), settings), settingsFile_(std::move(settingsFile)) {
  setObjectName(QStringLiteral("frmMain"));
  setWindowTitle(Q(kTitle.Swedish));
  // On Wayland the window names its desktop entry, whose icon the desktop
  // shows in its task list; it must be known before the window is shown.
  QGuiApplication::setDesktopFileName(QStringLiteral(VELMORA_APP_ID));
  setFont(WindowFont());
  // The window itself keeps the keyboard focus; no child ever takes it.
  setFocusPolicy(Qt::StrongFocus);

  if (WindowNeedsOwnTitleBar()) {
    // The compositor draws no frame: the window draws its title bar and a
    // line around itself.
    ownTitleBar_ = true;
    // Alone: beside any title or button hint Qt drops it.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setContentsMargins(1, 1, 1, 1);
    auto* top = new QWidget(this);
    auto* column = new QVBoxLayout(top);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new TTitleBar(this));
    mnuMain = new QMenuBar(top);
    column->addWidget(mnuMain);
    setMenuWidget(top);
  } else {
    mnuMain = menuBar();
  }
  mnuMain->setFocusPolicy(Qt::NoFocus);
  mnuMainFile = mnuMain->addMenu(QStringLiteral("&Arkiv"));
  mnuMainFileQuit = mnuMainFile->addAction(QStringLiteral("&Avsluta!"));
  mnuMainFileQuit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  mnuMainHelp = mnuMain->addMenu(QString::fromUtf8("&Hj\u00e4lp"));
  mnuMainHelpAbout = mnuMainHelp->addAction(QStringLiteral("&Om..."));
  mnuMainHelpAbout->setShortcut(QKeySequence(Qt::Key_F1));
  // An open menu gets the releases of keys held when it opened.
  mnuMainFile->installEventFilter(this);
  mnuMainHelp->installEventFilter(this);
  connect(mnuMainFileQuit, &QAction::triggered, this, [this] { mnuMainFileQuitClick(); });
  connect(mnuMainHelpAbout, &QAction::triggered, this, [this] { mnuMainHelpAboutClick(); });

  client_ = new QWidget(this);
  client_->setObjectName(QStringLiteral("ClientArea"));
  client_->setFixedSize(kClientWidth, kClientHeight);
  client_->setFocusPolicy(Qt::NoFocus);
  client_->setAutoFillBackground(true);
  client_->setBackgroundRole(QPalette::Button);  // the button face
  setCentralWidget(client_);
  layout()->setSizeConstraint(QLayout::SetFixedSize);

  // Created bottom to top: later siblings are drawn, and hit, above earlier.
  const std::array<TShape*, 12> models = Keyboard.Shapes();
  for (std::size_t i = 0; i < models.size(); ++i)
    shapes_[i] = new TShapeWidget(*models[i], Keyboard.PlayerIdle, client_);
  ShapeC = shapes_[0], ShapeD = shapes_[1], ShapeE = shapes_[2], ShapeF = shapes_[3];
  ShapeG = shapes_[4], ShapeA = shapes_[5], ShapeB = shapes_[6], ShapeCS = shapes_[7];
  ShapeDS = shapes_[8], ShapeFS = shapes_[9], ShapeGS = shapes_[10], ShapeAS = shapes_[11];
  PanelOctave = new TPanel(QRect(24, 144, 225, 33), client_);
  PanelOctave->setObjectName(QStringLiteral("PanelOctave"));
  PanelInstrument = new TPanel(QRect(24, 184, 225, 33), client_);
  PanelInstrument->setObjectName(QStringLiteral("PanelInstrument"));

  FormCreate();
}

TfrmMain::~TfrmMain() { FormDestroy(); }

void TfrmMain::FormCreate() {
  if (!IsSwedish()) {
    Application.Title = kTitle.English;
    setWindowTitle(Q(Application.Title));
    mnuMainFile->setTitle(QStringLiteral("&File"));
    mnuMainFileQuit->setText(QStringLiteral("&Quit!"));
    mnuMainHelp->setTitle(QStringLiteral("&Help"));
    mnuMainHelpAbout->setText(QStringLiteral("&About..."));
  }
  Keyboard.Start(settingsFile_);
}

void TfrmMain::FormDestroy() { Keyboard.Stop(settingsFile_); }

void TfrmMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (!centred_) {
    centred_ = true;
    if (const QScreen* s = screen()) {
      const QRect area = s->availableGeometry();
      const QRect frame = frameGeometry();
      move(area.center() - QPoint(frame.width() / 2, frame.height() / 2));
    }
  }
  if (windowHandle() != watchedWindow_) {
    watchedWindow_ = windowHandle();
    if (watchedWindow_) watchedWindow_->installEventFilter(this);
  }
  setFocus(Qt::ActiveWindowFocusReason);
}

void TfrmMain::paintEvent(QPaintEvent* event) {
  QMainWindow::paintEvent(event);
  if (!iconSet_) {
    // The icon comes after the first paint: on X11 each of its sizes is
    // decoded and sent to the server with the window, which holds back the
    // keys' first paint and brings no note sooner. Posted, it runs once this
    // paint has reached the screen.
    iconSet_ = true;
    QMetaObject::invokeMethod(
        this, [this] { setWindowIcon(VelmoraIcon()); }, Qt::QueuedConnection);
  }
  if (!ownTitleBar_) return;
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::Dark));
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

// --- Keyboard -----------------------------------------------------------------

void TfrmMain::keyPressEvent(QKeyEvent* event) {
  // The menu takes the keyboard while it is open, as the menu loop does on
  // Windows: a key it passes on to the window plays nothing. The key is not
  // marked as held either, so a repeat after the menu has closed presses it.
  if (MenuOpen()) {
    event->ignore();
    return;
  }
  const TShiftState shift = ShiftStateOf(event->modifiers());
  // With detectable auto-repeat Qt marks no press as a repeat.
  if (!keysDown_.Pressed(event->nativeScanCode(), shift)) {
    event->ignore();
    return;
  }
  std::uint16_t key = VirtualKeyOf(event->key(), event->modifiers(), event->nativeScanCode());
  // With no Latin letter on the keyboard (a Russian or Greek layout alone)
  // Qt finds no letter shortcut; the key's place does, as for the note keys.
  if (QAction* action = MenuShortcutByPlace(key, shift, event->key())) {
    action->trigger();
    return;
  }
  FormKeyDown(key, shift);
  QMainWindow::keyPressEvent(event);  // the key is not consumed
  // A close asked for during a song happens once its handler has returned.
  if (closePending_ && Keyboard.PlayerIdle) {
    closePending_ = false;
    close();
  }
}

QAction* TfrmMain::MenuShortcutByPlace(std::uint16_t key, TShiftState shift, int qtKey) const {
  // A key Qt names by its letter has been matched against the shortcuts
  // already.
  if (key < 'A' || key > 'Z' || qtKey == key || shift != ssCtrl) return nullptr;
  const QKeySequence typed(QKeyCombination(Qt::ControlModifier, static_cast<Qt::Key>(key)));
  for (QAction* action : {mnuMainFileQuit, mnuMainHelpAbout})
    if (action->shortcut() == typed) return action;
  return nullptr;
}

bool TfrmMain::MenuOpen() const { return QApplication::activePopupWidget() != nullptr; }

void TfrmMain::keyReleaseEvent(QKeyEvent* event) {
  KeyReleased(event);
  QMainWindow::keyReleaseEvent(event);
}

void TfrmMain::KeyReleased(QKeyEvent* event) {
  // X11 sends a release before every repeated press; only the real release
  // counts.
  if (event->isAutoRepeat()) return;
  keysDown_.Released(event->nativeScanCode());
  std::uint16_t key = VirtualKeyOf(event->key(), event->modifiers(), event->nativeScanCode());
  FormKeyUp(key, ShiftStateOf(event->modifiers()));
}

void TfrmMain::focusOutEvent(QFocusEvent* event) {
  // A key held while the focus is away keeps its record where the window
  // system can say later whether it is still down: X11 goes on repeating it
  // into this window when the focus comes back, and a repeat with Shift
  // pressed meanwhile must not play C#. Elsewhere its release may never
  // come, and its next press is a new one.
  if (!KeysHeldNow()) keysDown_.Clear();
  FocusGone();
  QMainWindow::focusOutEvent(event);
}

void TfrmMain::FocusGone() {
  if (!Keyboard.ReleaseOnFocusLoss) return;
  keysDown_.Silence();
  Keyboard.FocusLost();
}

void TfrmMain::ForgetKeysLetGoElsewhere() {
  if (const std::optional<std::bitset<256>> held = KeysHeldNow())
    keysDown_.KeepHeld([&held](std::uint32_t code) { return code < held->size() && (*held)[code]; });
}

void TfrmMain::focusInEvent(QFocusEvent* event) {
  ForgetKeysLetGoElsewhere();
  QMainWindow::focusInEvent(event);
}

bool TfrmMain::nativeEvent(const QByteArray& eventType, void* message, qintptr* result) {
  // Qt makes no focus change of a focus that comes back within moments; the
  // X server still tells.
  if (IsX11FocusIn(eventType, message)) ForgetKeysLetGoElsewhere();
  if (IsX11FocusOut(eventType, message)) FocusGone();
  return QMainWindow::nativeEvent(eventType, message, result);
}

void TfrmMain::FormKeyDown(std::uint16_t& Key, TShiftState Shift) { Keyboard.KeyDown(Key, Shift); }

void TfrmMain::FormKeyUp(std::uint16_t& Key, TShiftState Shift) { Keyboard.KeyUp(Key, Shift); }

// --- Mouse --------------------------------------------------------------------

QPoint TfrmMain::ClientPixelAt(QPointF globalPosition) const {
  // Above a scale of 1 the pointer lies between logical pixels. It is over
  // the logical pixel whose drawing covers its device pixel: logical pixel
  // L fills the device pixels from round(L * scale) on, in the window's
  // grid. At whole scales that is the position rounded down.
  const qreal scale = devicePixelRatioF();
  const QPointF device = mapFromGlobal(globalPosition) * scale;
  auto logical = [scale](qreal position) {
    const int pixel = qFloor(position + 1e-6);
    return qCeil((pixel + 0.5) / scale) - 1;
  };
  return QPoint(logical(device.x()), logical(device.y())) - client_->mapTo(this, QPoint(0, 0));
}

TShapeWidget* TfrmMain::ShapeAt(QPointF globalPosition) const {
  const QPoint local = ClientPixelAt(globalPosition);
  if (!client_->rect().contains(local)) return nullptr;
  for (auto it = shapes_.rbegin(); it != shapes_.rend(); ++it)
    if ((*it)->geometry().contains(local)) return *it;
  return nullptr;
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
  // The open menu keeps the key-up as well; it has no use for it.
  if (event->type() == QEvent::KeyRelease && (watched == mnuMainFile || watched == mnuMainHelp))
    KeyReleased(static_cast<QKeyEvent*>(event));
  if (watched == watchedWindow_ && watchedWindow_ != nullptr) {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseButtonRelease:
        if (WindowMouseEvent(static_cast<QMouseEvent*>(event))) return true;
        break;
      default: break;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

bool TfrmMain::WindowMouseEvent(QMouseEvent* mouse) {
  const Qt::MouseButton button = mouse->button();
  if (mouse->type() == QEvent::MouseButtonDblClick) {
    // The window sees the second press of a double-click as a press of its
    // own, which plays again; the extra double-click event adds nothing.
    return clientButtons_.testFlag(button);
  }
  if (mouse->type() == QEvent::MouseButtonPress) {
    if (!client_->rect().contains(ClientPixelAt(mouse->globalPosition()))) return false;  // the menu bar's
    clientButtons_ |= button;
    // Any button plays the topmost key under the pointer, whatever else is
    // held.
    TShapeWidget* shape = ShapeAt(mouse->globalPosition());
    if (button == Qt::LeftButton && leftCapture_ == nullptr)
      leftCapture_ = shape ? static_cast<QWidget*>(shape) : client_;
    if (shape) ShapeMouseDown(shape);
    return true;
  }
  // A release: the left button's goes to the control its press captured;
  // any other button's, even while the left one is held, to the topmost key
  // under the pointer, if any.
  if (!clientButtons_.testFlag(button) && !client_->rect().contains(ClientPixelAt(mouse->globalPosition())))
    return false;
  const bool ours = clientButtons_.testFlag(button);
  clientButtons_ &= ~button;
  QWidget* target = button == Qt::LeftButton && leftCapture_ ? std::exchange(leftCapture_, nullptr)
                                                             : ShapeAt(mouse->globalPosition());
  if (auto* shape = dynamic_cast<TShapeWidget*>(target)) ShapeMouseUp(shape);
  // A press made on the menu bar keeps its release too.
  return ours;
}

void TfrmMain::CancelMouseCapture() {
  // A modal box takes the capture away: the key held with the left button
  // gets its release now.
  QWidget* captured = std::exchange(leftCapture_, nullptr);
  if (auto* shape = dynamic_cast<TShapeWidget*>(captured)) ShapeMouseUp(shape);
}

void TfrmMain::ShapeMouseDown(TShapeWidget* Sender) { Keyboard.MouseDown(Sender->Model()); }

void TfrmMain::ShapeMouseUp(TShapeWidget* Sender) { Keyboard.MouseUp(Sender->Model()); }

bool TfrmMain::event(QEvent* event) {
  if (event->type() == QEvent::WindowBlocked) CancelMouseCapture();
  return QMainWindow::event(event);
}

// --- Menu and closing ------------------------------------------------------------

void TfrmMain::mnuMainFileQuitClick() { close(); }

void TfrmMain::RequestClose() {
  // From a nested dispatch during a song, close() is only recorded (see
  // closeEvent); otherwise it ends the program as Quit does.
  close();
}

void TfrmMain::WindowLost() { RequestClose(); }

void TfrmMain::mnuMainHelpAboutClick() { ShowAboutBox(this, AboutMessage(), AboutCaption()); }

void TfrmMain::closeEvent(QCloseEvent* event) {
  if (!Keyboard.PlayerIdle) {
    closePending_ = true;
    event->ignore();
    return;
  }
  QMainWindow::closeEvent(event);
}

// --- TShell -------------------------------------------------------------------

void TfrmMain::SetOctaveText(const Text& text) { PanelOctave->SetCaption(Q(text)); }

void TfrmMain::SetInstrumentText(const Text& text) { PanelInstrument->SetCaption(Q(text)); }

void TfrmMain::ProcessPendingMessages() { velmora::ProcessPendingMessages(); }

// A screen reader asks the window what it was told of (a panel's new text)
// and waits for the answer: while one listens, its questions are answered
// during a song's sleep too, or it would speak each change only after the
// song had gone past it and hold every other program's speech meanwhile.
// Keys, clicks and paints wait for the song's handler as they always do.
void TfrmMain::Sleep(std::int32_t milliseconds) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(milliseconds);
  if (!QAccessible::isActive()) {
    std::this_thread::sleep_until(end);
    return;
  }
  constexpr std::chrono::milliseconds kAnswerEvery{5};
  for (;;) {
    // The bus's calls reach the window's thread as queued calls.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    const Clock::time_point now = Clock::now();
    if (now >= end) return;
    std::this_thread::sleep_until(std::min(end, now + kAnswerEvery));
  }
}

// While a slow clipboard owner is awaited the window paints and takes
// signals; keys and clicks wait for the song's handler as they always do. A
// close request gives the read up, so the program ends without waiting.
std::string TfrmMain::GetClipboardText() {
  return velmora::GetClipboardText([this] { return ClipboardWaiting(); });
}

Text TfrmMain::GetClipboardWideText() {
  return velmora::GetClipboardWideText([this] { return ClipboardWaiting(); });
}

bool TfrmMain::ClipboardWaiting() {
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
  return !closePending_;
}

}  // namespace velmora
