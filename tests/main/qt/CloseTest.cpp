// Requests to end the program from outside the window: the three signals a
// desktop sends (logout, a closed terminal, Ctrl+C) and the session's end.
// Each closes the window as Quit does, so the settings are stored.

#include <QtGui/private/qguiapplication_p.h>
#include <QClipboard>
#include <QGuiApplication>
#include <QTimer>
#include <csignal>
#include <fstream>

#include "main/qt/CloseRequests.h"
#include "tests/main/qt/WindowFixture.h"

namespace velmora::test {
namespace {

using Strings = std::vector<std::string>;

class CloseTest : public WindowTest {
 protected:
  bool ClosesWithin(int ms) {
    return QTest::qWaitFor([this] { return !form_->isVisible(); }, ms);
  }
};

TEST_F(CloseTest, SignalsAndTheSessionsEndCloseTheWindowAndStoreTheSettings) {
  struct TCase {
    const char* Name;
    std::function<void()> Request;
  };
  const std::vector<TCase> cases = {
      {"SIGTERM", [] { std::raise(SIGTERM); }},
      {"SIGHUP", [] { std::raise(SIGHUP); }},
      {"SIGINT", [] { std::raise(SIGINT); }},
      {"the session ends", [] { QGuiApplicationPrivate::instance()->commitData(); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Open();
    auto requests = std::make_unique<TCloseRequests>(*form_);
    Press(Qt::Key_PageDown);
    Press(Qt::Key_Minus);
    c.Request();
    EXPECT_TRUE(ClosesWithin(5000));
    requests.reset();
    form_.reset();  // the end of the program
    EXPECT_EQ(ReadFile(SettingsFile()), "[Main]\nOctave=3\nInstrument=1\n");
  }
}

TEST_F(CloseTest, ASignalDuringASongClosesOnceTheSongHasEnded) {
  Open();
  TCloseRequests requests(*form_);
  EXPECT_TRUE(RequestDuringASong([] {
    std::raise(SIGTERM);
    QCoreApplication::processEvents();
  }));
  EXPECT_EQ(Messages(), (Strings{"on 48", "off 48", "on 50", "off 50", "pc 0"}));
  EXPECT_FALSE(form_->isVisible());
}

}  // namespace
}  // namespace velmora::test
