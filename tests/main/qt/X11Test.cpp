// The X11 clipboard reader against a real X server (a private Xvfb) and a
// test owner that serves its text in every way ICCCM allows, and in ways it
// does not: silent, announcing a false size, never ending. Each read runs in
// a child process with a watchdog (a read that hangs fails the test instead
// of stopping the run) and, where an owner could make it eat memory, a cap on
// its address space.

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "main/qt/X11.h"
#include "support/InChild.h"
#include "support/NeedPrograms.h"
#include "support/PrivateX.h"

namespace velmora::test {
namespace {

constexpr std::size_t kMiB = 1024 * 1024;

// Enough to span several 1 MiB slices and many pieces; every byte but zero.
std::string SampleText(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>(i % 255 + 1);
  return text;
}

// The test owner, serving `text` as `mode` says until the object goes.
class TOwner {
 public:
  TOwner(const std::string& mode, const std::string& text, std::size_t chunk = 64 * 1024)
      : file_(WriteFile(text)), program_({VELMORA_CLIPBOARD_OWNER, mode, file_, std::to_string(chunk)}) {
    ready_ = program_.ReadLine(20) == "ready";
  }
  ~TOwner() { std::remove(file_.c_str()); }
  bool Ready() const { return ready_; }

  // The formats the owner has been asked for so far, in order: a request of
  // our own marks the end, so none still on its way is missed.
  std::vector<std::string> Requests() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const auto atom = [c](const char* name) -> xcb_atom_t {
      std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> r(
          xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr),
          &std::free);
      return r ? r->atom : XCB_NONE;
    };
    const xcb_window_t w = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      screen->root_visual, 0, nullptr);
    xcb_convert_selection(c, w, atom("CLIPBOARD"), atom("END_OF_TEST"), atom("END_OF_TEST"), XCB_CURRENT_TIME);
    xcb_flush(c);
    std::vector<std::string> requests;
    for (std::string line = program_.ReadLine(20); line != "request END_OF_TEST"; line = program_.ReadLine(20)) {
      if (line.empty()) {
        requests.push_back("(no end mark)");
        break;
      }
      requests.push_back(line.substr(line.find(' ') + 1));
    }
    xcb_disconnect(c);
    return requests;
  }

 private:
  static std::string WriteFile(const std::string& text) {
    char name[] = "/tmp/velmora-clipboard-XXXXXX";
    const int fd = ::mkstemp(name);
    ::close(fd);
    std::ofstream(name, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
    return name;
  }

  std::string file_;
  TChildProgram program_;
  bool ready_ = false;
};

struct TRead {
  bool Ended = false;  // the child came back (no hang, no crash)
  std::string Status;  // "read", "unreadable" or "no display"
  int WaitingCalls = 0;
  std::string Text;  // narrowed back to bytes for the wide form
};

// The address space the test process has now, plus `more`.
rlim_t AddressSpacePlus(std::size_t more) {
  std::ifstream status("/proc/self/status");
  std::string key;
  unsigned long long kb = 0;
  while (status >> key) {
    if (key == "VmSize:") {
      status >> kb;
      break;
    }
  }
  return static_cast<rlim_t>(kb * 1024 + more);
}

// One read in a child. waitingAnswer: what the caller tells the reader each
// time it is called while waiting.
TRead ReadInChild(bool wide, TX11ClipboardOptions options, bool waitingAnswer = true,
                  rlim_t addressSpace = RLIM_INFINITY) {
  const TChildResult child = RunInChild(
      [&]() -> std::string {
        int calls = 0;
        options.Waiting = [&] {
          ++calls;
          return waitingAnswer;
        };
        std::string bytes;
        TX11ClipboardRead result;
        if (wide) {
          Text text;
          result = ReadX11Clipboard(text, options);
          for (char16_t c : text) {
            if (c > 0xFF) return "a character that is no byte";
            bytes += static_cast<char>(c);
          }
        } else {
          result = ReadX11Clipboard(bytes, options);
        }
        const char* status = result == TX11ClipboardRead::kRead         ? "read"
                             : result == TX11ClipboardRead::kUnreadable ? "unreadable"
                                                                        : "no display";
        return std::string(status) + "," + std::to_string(calls) + "\n" + bytes;
      },
      30, addressSpace);
  TRead read;
  const std::size_t end = child.Output.find('\n');
  read.Ended = child.Exited && end != std::string::npos;
  if (!read.Ended) {
    read.Status = child.Exited ? child.Output : "killed by signal " + std::to_string(child.Signal);
    return read;
  }
  const std::size_t comma = child.Output.find(',');
  read.Status = child.Output.substr(0, comma);
  read.WaitingCalls = std::atoi(child.Output.c_str() + comma + 1);
  read.Text = child.Output.substr(end + 1);
  return read;
}

class X11ClipboardTest : public ::testing::Test {
 protected:
  // Without Xvfb the suite's server is never started and each test skips.
  static void SetUpTestSuite() {
    if (test::MissingPrograms({"Xvfb"}).empty()) gPrivateX = new TPrivateX;
  }
  void SetUp() override { VELMORA_NEED_PROGRAMS("Xvfb"); }
  static void TearDownTestSuite() {
    delete gPrivateX;
    gPrivateX = nullptr;
  }
  static TPrivateX* gPrivateX;
};
TPrivateX* X11ClipboardTest::gPrivateX = nullptr;

TEST_F(X11ClipboardTest, EveryTransferShapeGivesTheOwnersBytes) {
  const std::string text = SampleText(3 * kMiB + 12345);
  std::string withZero = text;
  withZero[kMiB + 70000] = '\0';
  struct TCase {
    const char* Mode;
    std::size_t Chunk;
    const std::string& Served;
    std::string Expected;
  };
  const TCase cases[] = {
      {"plain", 0, text, text},
      {"incr", 64 * 1024, text, text},
      {"incr", 2 * kMiB + 777, text, text},  // pieces larger than one reply
      {"lower-bound", 64 * 1024, text, text},
      // Announced as 4 GiB: reserved, it would pass the address space
      // given below.
      {"false-size", 64 * 1024, text, text},
      {"plain", 0, withZero, withZero.substr(0, kMiB + 70000)},
      {"incr", 64 * 1024, withZero, withZero.substr(0, kMiB + 70000)},
  };
  for (const TCase& c : cases) {
    for (const bool wide : {false, true}) {
      SCOPED_TRACE(std::string(c.Mode) + " in pieces of " + std::to_string(c.Chunk) + (wide ? ", wide" : ", bytes") +
                   (&c.Served == &withZero ? ", a zero inside" : ""));
      TOwner owner(c.Mode, c.Served, c.Chunk == 0 ? 64 * 1024 : c.Chunk);
      ASSERT_TRUE(owner.Ready());
      const TRead read = ReadInChild(wide, {}, true, AddressSpacePlus(256 * kMiB));
      ASSERT_TRUE(read.Ended) << read.Status;
      EXPECT_EQ(read.Status, "read");
      EXPECT_EQ(read.Text.size(), c.Expected.size());
      EXPECT_TRUE(read.Text == c.Expected) << "the bytes differ";
      EXPECT_EQ(owner.Requests(), (std::vector<std::string>{"TARGETS", "UTF8_STRING"}));
    }
  }
}

TEST_F(X11ClipboardTest, ASilentOwnerCostsOneDeadlineAndTheCallerKeepsPainting) {
  TOwner owner("silent", "text");
  ASSERT_TRUE(owner.Ready());
  const TRead read = ReadInChild(true, {});
  ASSERT_TRUE(read.Ended) << read.Status;
  EXPECT_EQ(read.Status, "unreadable");
  EXPECT_EQ(read.Text, "");
  // Called about every 40 ms after the first 100 of the 2 s.
  EXPECT_GE(read.WaitingCalls, 10);
  // The deadline was spent on the first question; none was asked after it.
  EXPECT_EQ(owner.Requests(), std::vector<std::string>{"TARGETS"});
}

TEST_F(X11ClipboardTest, TheCallerCanGiveTheReadUp) {
  TOwner owner("silent", "text");
  ASSERT_TRUE(owner.Ready());
  TX11ClipboardOptions options;
  options.Deadline = std::chrono::minutes(10);
  const TRead read = ReadInChild(true, options, false);
  ASSERT_TRUE(read.Ended) << read.Status;
  EXPECT_EQ(read.Status, "unreadable");
  EXPECT_EQ(read.WaitingCalls, 1);
}

TEST_F(X11ClipboardTest, ATransferPastTheDeadlineOrTheLimitIsUnreadable) {
  const std::string text = SampleText(3 * kMiB);
  struct TCase {
    const char* Name;
    const char* Mode;
    std::size_t Chunk;
    std::chrono::milliseconds Deadline;
    std::uint64_t Limit;
    const char* Status;
  };
  const TX11ClipboardOptions defaults;
  constexpr std::chrono::minutes kNever{10};
  const TCase cases[] = {
      // Small pieces: the deadline comes long before the limit or the
      // address space below.
      {"never ends", "endless", 4096, defaults.Deadline, defaults.Limit, "unreadable"},
      {"never ends, no deadline", "endless", 64 * 1024, kNever, 20 * kMiB, "unreadable"},
      {"plain, at the limit", "plain", 64 * 1024, kNever, text.size(), "read"},
      {"plain, one byte over", "plain", 64 * 1024, kNever, text.size() - 1, "unreadable"},
      {"incr, at the limit", "incr", 64 * 1024, kNever, text.size(), "read"},
      {"incr, one byte over", "incr", 64 * 1024, kNever, text.size() - 1, "unreadable"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TOwner owner(c.Mode, text, c.Chunk);
    ASSERT_TRUE(owner.Ready());
    TX11ClipboardOptions options;
    options.Deadline = c.Deadline;
    options.Limit = c.Limit;
    const TRead read = ReadInChild(false, options, true, AddressSpacePlus(256 * kMiB));
    ASSERT_TRUE(read.Ended) << read.Status;
    EXPECT_EQ(read.Status, c.Status);
    EXPECT_EQ(read.Text.size(), read.Status == "read" ? text.size() : 0);
  }
}

TEST_F(X11ClipboardTest, NoOwnerIsAnEmptyClipboardAndNoServerNoDisplay) {
  TRead read = ReadInChild(false, {});
  ASSERT_TRUE(read.Ended) << read.Status;
  EXPECT_EQ(read.Status, "read");
  EXPECT_EQ(read.Text, "");

  const std::string display = gPrivateX->Display();
  ::setenv("DISPLAY", ":65000", 1);
  read = ReadInChild(false, {});
  ::setenv("DISPLAY", display.c_str(), 1);
  ASSERT_TRUE(read.Ended) << read.Status;
  EXPECT_EQ(read.Status, "no display");
}

}  // namespace
}  // namespace velmora::test
