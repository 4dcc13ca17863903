#pragma once
// Requests from outside the window to end the program: SIGTERM (logout,
// kill), SIGHUP (the terminal closed), SIGINT (Ctrl+C), the desktop
// session's end and the window destroyed by another X client. Each becomes
// a close request of the main window, so the program ends in order and
// stores its settings.

#include <QObject>
#include <memory>

class QAbstractNativeEventFilter;
class QSocketNotifier;

namespace velmora {

class TfrmMain;

class TCloseRequests : public QObject {
 public:
  // Takes over the three signals until destroyed. One instance at a time.
  explicit TCloseRequests(TfrmMain& window);
  ~TCloseRequests() override;
  TCloseRequests(const TCloseRequests&) = delete;
  TCloseRequests& operator=(const TCloseRequests&) = delete;

 private:
  void SignalArrived();

  TfrmMain& window_;
  QSocketNotifier* notifier_ = nullptr;
  std::unique_ptr<QAbstractNativeEventFilter> destroyedFilter_;
};

}  // namespace velmora
