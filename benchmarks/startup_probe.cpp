// Starts a program and reports how long after its start its first window is
// mapped and given pixels of that window first show given colours, polling the
// X server every millisecond. A shell loop over xdotool and import cannot
// look more often than every 40 ms or so, which is too coarse here.
//
//   velmora_startup_probe [--timeout MS] [--log FILE] [--any-window]
//                         [--pixel X,Y,RRGGBB]... | [--exit] -- PROGRAM [ARG...]
//
// The program's window is the first viewable top-level window whose
// _NET_WM_PID is the program's pid; with --any-window, the first one that
// was not viewable before the start (for clients that do not set the pid).
// Y below 0 counts from the window's bottom edge (-1 is the last row), so a
// point of the client area below a menu bar of any height can be named.
// All pixels given must show their colours at once: one white and one black
// pixel tell a painted window from one still showing its blank background,
// whatever colour that is.
// Without --pixel the probe stops at the mapping; with --exit it waits for
// the program to end instead and looks at no window. Prints one line of
// key=value pairs; the program is left running (its pid is printed), with
// its output going to FILE or nowhere, so that it holds no pipe of the
// caller open.
// Exit status 0 when everything waited for happened within the timeout.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

double NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Windows vanish and change under the probe while it looks at them.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

bool WindowPid(Display* display, Window window, Atom netWmPid, pid_t* pid) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, netWmPid, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) !=
      Success) {
    return false;
  }
  const bool found = data != nullptr && type == XA_CARDINAL && format == 32 && count == 1;
  if (found) *pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
  if (data != nullptr) XFree(data);
  return found;
}

// The viewable top-level windows, with their pids (0 where not set).
std::set<std::pair<Window, pid_t>> ViewableWindows(Display* display, Atom netWmPid) {
  std::set<std::pair<Window, pid_t>> windows;
  Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, root, &root, &parent, &children, &count) == 0) return windows;
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, children[i], &attributes) != 0 && attributes.map_state == IsViewable) {
      pid_t owner = 0;
      WindowPid(display, children[i], netWmPid, &owner);
      windows.emplace(children[i], owner);
    }
  }
  if (children != nullptr) XFree(children);
  return windows;
}

Window FindMappedWindow(Display* display, Atom netWmPid, pid_t pid, const std::set<std::pair<Window, pid_t>>* before) {
  for (const auto& [window, owner] : ViewableWindows(display, netWmPid)) {
    if (before != nullptr ? before->count({window, owner}) == 0 : owner == pid) return window;
  }
  return 0;
}

bool PixelIs(Display* display, Window window, int x, int y, unsigned long rgb) {
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, window, &attributes) == 0) return false;
  if (y < 0) y += attributes.height;
  if (x < 0 || y < 0 || x >= attributes.width || y >= attributes.height) return false;
  XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) return false;
  const unsigned long pixel = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  // The 24-bit TrueColor visual of Xvfb: 8 bits per channel, red highest.
  return (pixel & 0xFFFFFFul) == rgb;
}

struct TPixel {
  int X = 0, Y = 0;
  unsigned long Rgb = 0;
};

int Usage() {
  std::fprintf(stderr,
               "usage: velmora_startup_probe [--timeout MS] [--log FILE] [--any-window]"
               " [--pixel X,Y,RRGGBB]... | [--exit] -- PROGRAM [ARG...]\n");
  return 2;
}

}  // namespace

int main(int argc, char* argv[]) {
  double timeoutMs = 20000;
  bool wantExit = false, anyWindow = false;
  std::vector<TPixel> pixels;
  const char* log = "/dev/null";
  int i = 1;
  for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (std::strcmp(argv[i], "--timeout") == 0 && i + 1 < argc) {
      timeoutMs = std::atof(argv[++i]);
    } else if (std::strcmp(argv[i], "--pixel") == 0 && i + 1 < argc) {
      TPixel pixel;
      if (std::sscanf(argv[++i], "%d,%d,%lx", &pixel.X, &pixel.Y, &pixel.Rgb) != 3) return Usage();
      pixels.push_back(pixel);
    } else if (std::strcmp(argv[i], "--log") == 0 && i + 1 < argc) {
      log = argv[++i];
    } else if (std::strcmp(argv[i], "--any-window") == 0) {
      anyWindow = true;
    } else if (std::strcmp(argv[i], "--exit") == 0) {
      wantExit = true;
    } else {
      return Usage();
    }
  }
  const bool wantPixels = !pixels.empty();
  if (i + 1 >= argc || (wantPixels && wantExit)) return Usage();
  char** command = argv + i + 1;

  Display* display = nullptr;
  Atom netWmPid = None;
  std::set<std::pair<Window, pid_t>> before;
  if (!wantExit) {
    display = XOpenDisplay(nullptr);
    if (display == nullptr) {
      std::fprintf(stderr, "velmora_startup_probe: cannot open display\n");
      return 2;
    }
    XSetErrorHandler(IgnoreXError);
    netWmPid = XInternAtom(display, "_NET_WM_PID", False);
    before = ViewableWindows(display, netWmPid);
  }

  const int logFd = open(log, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (logFd < 0) {
    std::perror(log);
    return 2;
  }

  const double start = NowMs();
  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("fork");
    return 2;
  }
  if (pid == 0) {
    if (display != nullptr) close(ConnectionNumber(display));
    dup2(logFd, STDOUT_FILENO);
    dup2(logFd, STDERR_FILENO);
    execvp(command[0], command);
    std::perror(command[0]);
    _exit(127);
  }

  close(logFd);
  std::string report = "pid=" + std::to_string(pid);
  auto add = [&report](const char* key, double ms) {
    char text[64];
    std::snprintf(text, sizeof text, " %s=%.1f", key, ms);
    report += text;
  };

  bool done = false;
  if (wantExit) {
    int status = 0;
    while (!done && NowMs() - start < timeoutMs) {
      if (waitpid(pid, &status, WNOHANG) == pid) {
        add("exited_ms", NowMs() - start);
        done = true;
      } else {
        usleep(200);
      }
    }
  } else {
    Window window = 0;
    while (!done && NowMs() - start < timeoutMs) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        report += " ended_early=1";
        break;
      }
      if (window == 0) {
        window = FindMappedWindow(display, netWmPid, pid, anyWindow ? &before : nullptr);
        if (window != 0) {
          add("mapped_ms", NowMs() - start);
          done = !wantPixels;
        }
      }
      if (window != 0 && wantPixels) {
        bool all = true;
        for (const TPixel& pixel : pixels) all = all && PixelIs(display, window, pixel.X, pixel.Y, pixel.Rgb);
        if (all) {
          add("painted_ms", NowMs() - start);
          done = true;
        }
      }
      if (!done) usleep(1000);
    }
    XCloseDisplay(display);
  }
  if (!done) report += " timed_out=1";
  std::printf("%s\n", report.c_str());
  return done ? 0 : 1;
}
