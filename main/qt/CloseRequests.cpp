#include "main/qt/CloseRequests.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include "main/qt/TfrmMain.h"
#include "main/qt/X11.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace velmora {

namespace {

// The self-pipe: a signal handler may only write a byte; the window reads it
// on its own thread, from the event loop or any nested dispatch.
int gPipe[2] = {-1, -1};
constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};
struct sigaction gPrevious[3];

extern "C" void OnCloseSignal(int signal) {
  const int savedErrno = errno;
  const char byte = static_cast<char>(signal);
  [[maybe_unused]] const ssize_t written = ::write(gPipe[1], &byte, 1);
  errno = savedErrno;
}

}  // namespace

namespace {

// Another X client destroyed the main window (xdotool windowclose, a
// misbehaving window manager): a close request, so the program does not run
// on without a window and ends as on Quit.
class TWindowDestroyedFilter : public QAbstractNativeEventFilter {
 public:
  explicit TWindowDestroyedFilter(TfrmMain& window) : window_(window) {}
  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
    if (!window_.testAttribute(Qt::WA_WState_Created)) return false;
    if (IsX11DestroyOf(eventType, message, static_cast<std::uintptr_t>(window_.winId()))) window_.WindowLost();
    return false;
  }

 private:
  TfrmMain& window_;
};

}  // namespace

TCloseRequests::TCloseRequests(TfrmMain& window) : window_(window) {
  if (QGuiApplication::platformName() == QLatin1String("xcb")) {
    destroyedFilter_ = std::make_unique<TWindowDestroyedFilter>(window);
    QCoreApplication::instance()->installNativeEventFilter(destroyedFilter_.get());
  }
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, gPipe) == 0) {
    notifier_ = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { SignalArrived(); });
    struct sigaction action {};
    action.sa_handler = OnCloseSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &action, &gPrevious[i]);
  }
  // The desktop session ends: the settings are stored as on any close.
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    connect(app, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { window_.RequestClose(); });
  }
}

TCloseRequests::~TCloseRequests() {
  if (destroyedFilter_) QCoreApplication::instance()->removeNativeEventFilter(destroyedFilter_.get());
  if (notifier_ == nullptr) return;
  for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &gPrevious[i], nullptr);
  delete notifier_;
  ::close(gPipe[0]);
  ::close(gPipe[1]);
  gPipe[0] = gPipe[1] = -1;
}

void TCloseRequests::SignalArrived() {
  char bytes[16];
  while (::read(gPipe[0], bytes, sizeof bytes) > 0) {
  }
  window_.RequestClose();
}

}  // namespace velmora
