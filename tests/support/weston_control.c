/*
 * A weston module for the Wayland tests: a keyboard on a seat of its own,
 * and commands read from a FIFO (path in $VELMORA_WESTON_CONTROL), one a
 * line:
 *   press CODE     a key goes down (CODE: Linux evdev code, 46 is C)
 *   release CODE   and up again
 *   close          every toplevel window is asked to close, as its close
 *                  button would
 *   maximize       every toplevel window is asked to fill the output, as a
 *                  maximise button or a double click on the title would
 *   restore        every toplevel window is told it no longer fills the
 *                  output
 *   shot PATH      the first output's last frame, as a binary PPM file
 *   where          the first toplevel window's top left corner on the
 *                  output, acknowledged as "where X Y"
 *   click X Y      the pointer moves to X,Y of the output and its left
 *                  button goes down and up there
 * Each command done is acknowledged by a line "done N" (N counting from 1)
 * appended to $VELMORA_WESTON_CONTROL.log. weston's headless backend has no
 * input devices, and Debian ships no test plugin.
 *
 * Load with: weston --backend=headless-backend.so --modules=/path/to/this.so
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <libweston-desktop/libweston-desktop.h>
#include <libweston/libweston.h>
#include <wayland-server-core.h>

/* Exported by libweston 10 for its backends, not declared in its headers. */
void weston_seat_init(struct weston_seat *seat, struct weston_compositor *ec, const char *seat_name);
int weston_seat_init_keyboard(struct weston_seat *seat, struct xkb_keymap *keymap);
void notify_key(struct weston_seat *seat, const struct timespec *time, uint32_t key, enum wl_keyboard_key_state state,
                enum weston_key_state_update update_state);
void weston_seat_init_pointer(struct weston_seat *seat);
void notify_motion_absolute(struct weston_seat *seat, const struct timespec *time, double x, double y);
void notify_button(struct weston_seat *seat, const struct timespec *time, int32_t button,
                   enum wl_pointer_button_state state);
void notify_pointer_frame(struct weston_seat *seat);

/* Linux evdev's code of the left button. */
#define LEFT_BUTTON 0x110

struct control {
  struct weston_compositor *compositor;
  struct weston_seat seat;
  int fd;
  char line[256];
  size_t used;
  unsigned done;
  char log_path[4096];
};

static void acknowledge(struct control *c, const char *what) {
  FILE *log = fopen(c->log_path, "a");
  if (log) {
    fprintf(log, "done %u %s\n", ++c->done, what);
    fclose(log);
  }
}

static void for_each_toplevel(struct control *c, void (*action)(struct control *, struct weston_desktop_surface *)) {
  struct weston_view *view;
  wl_list_for_each(view, &c->compositor->view_list, link) {
    struct weston_surface *surface = view->surface;
    if (surface && weston_surface_is_desktop_surface(surface)) action(c, weston_surface_get_desktop_surface(surface));
  }
}

static void close_one(struct control *c, struct weston_desktop_surface *surface) {
  (void)c;
  weston_desktop_surface_close(surface);
}

static void maximize_one(struct control *c, struct weston_desktop_surface *surface) {
  if (wl_list_empty(&c->compositor->output_list)) return;
  struct weston_output *output = wl_container_of(c->compositor->output_list.next, output, link);
  weston_desktop_surface_set_maximized(surface, true);
  weston_desktop_surface_set_size(surface, output->width, output->height);
}

/* The window's corner: where its view lies, less the shadow or frame its
 * surface draws around its window geometry. */
static int find_corner(struct control *c, char *out, size_t size) {
  struct weston_view *view;
  wl_list_for_each(view, &c->compositor->view_list, link) {
    struct weston_surface *surface = view->surface;
    if (!surface || !weston_surface_is_desktop_surface(surface)) continue;
    struct weston_geometry geometry = weston_desktop_surface_get_geometry(weston_surface_get_desktop_surface(surface));
    snprintf(out, size, "where %d %d", (int)view->geometry.x + geometry.x, (int)view->geometry.y + geometry.y);
    return 0;
  }
  return -1;
}

static void click(struct control *c, const struct timespec *now, double x, double y) {
  notify_motion_absolute(&c->seat, now, x, y);
  notify_pointer_frame(&c->seat);
  notify_button(&c->seat, now, LEFT_BUTTON, WL_POINTER_BUTTON_STATE_PRESSED);
  notify_pointer_frame(&c->seat);
  notify_button(&c->seat, now, LEFT_BUTTON, WL_POINTER_BUTTON_STATE_RELEASED);
  notify_pointer_frame(&c->seat);
}

static void restore_one(struct control *c, struct weston_desktop_surface *surface) {
  (void)c;
  weston_desktop_surface_set_maximized(surface, false);
  weston_desktop_surface_set_size(surface, 0, 0);
}

static int write_shot(struct control *c, const char *path) {
  if (wl_list_empty(&c->compositor->output_list)) return -1;
  struct weston_output *output = wl_container_of(c->compositor->output_list.next, output, link);
  const int width = output->current_mode->width, height = output->current_mode->height;
  uint32_t *pixels = malloc((size_t)width * height * 4);
  if (pixels == NULL) return -1;
  int result = c->compositor->renderer->read_pixels(output, PIXMAN_a8r8g8b8, pixels, 0, 0, width, height);
  FILE *file = result == 0 ? fopen(path, "wb") : NULL;
  if (file) {
    fprintf(file, "P6\n%d %d\n255\n", width, height);
    for (int i = 0; i < width * height; ++i) {
      const unsigned char rgb[3] = {(pixels[i] >> 16) & 0xFF, (pixels[i] >> 8) & 0xFF, pixels[i] & 0xFF};
      fwrite(rgb, 1, 3, file);
    }
    result = fclose(file);
  } else {
    result = -1;
  }
  free(pixels);
  return result;
}

static void run(struct control *c, const char *command) {
  struct timespec now;
  unsigned code;
  int x, y;
  char path[4096];
  weston_compositor_get_time(&now);
  if (sscanf(command, "press %u", &code) == 1)
    notify_key(&c->seat, &now, code, WL_KEYBOARD_KEY_STATE_PRESSED, STATE_UPDATE_AUTOMATIC);
  else if (sscanf(command, "release %u", &code) == 1)
    notify_key(&c->seat, &now, code, WL_KEYBOARD_KEY_STATE_RELEASED, STATE_UPDATE_AUTOMATIC);
  else if (strcmp(command, "close") == 0)
    for_each_toplevel(c, close_one);
  else if (strcmp(command, "maximize") == 0)
    for_each_toplevel(c, maximize_one);
  else if (strcmp(command, "restore") == 0)
    for_each_toplevel(c, restore_one);
  else if (sscanf(command, "click %d %d", &x, &y) == 2)
    click(c, &now, x, y);
  else if (strcmp(command, "where") == 0) {
    acknowledge(c, find_corner(c, path, sizeof path) == 0 ? path : "failed");
    return;
  } else if (sscanf(command, "shot %4095s", path) == 1) {
    if (write_shot(c, path) != 0) {
      acknowledge(c, "failed");
      return;
    }
  } else {
    acknowledge(c, "unknown");
    return;
  }
  acknowledge(c, command);
}

static int on_readable(int fd, uint32_t mask, void *data) {
  struct control *c = data;
  (void)mask;
  for (;;) {
    char ch;
    ssize_t n = read(fd, &ch, 1);
    if (n <= 0) break;
    if (ch == '\n') {
      c->line[c->used] = '\0';
      run(c, c->line);
      c->used = 0;
    } else if (c->used + 1 < sizeof c->line) {
      c->line[c->used++] = ch;
    }
  }
  return 0;
}

WL_EXPORT int wet_module_init(struct weston_compositor *compositor, int *argc, char *argv[]) {
  (void)argc;
  (void)argv;
  const char *path = getenv("VELMORA_WESTON_CONTROL");
  if (path == NULL || *path == '\0') {
    weston_log("weston_control: VELMORA_WESTON_CONTROL is not set\n");
    return -1;
  }
  struct control *c = calloc(1, sizeof *c);
  if (c == NULL) return -1;
  c->compositor = compositor;
  snprintf(c->log_path, sizeof c->log_path, "%s.log", path);
  /* Read and write, so that the FIFO never reads as closed between writers. */
  c->fd = open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (c->fd < 0) {
    weston_log("weston_control: cannot open %s: %s\n", path, strerror(errno));
    free(c);
    return -1;
  }
  weston_seat_init(&c->seat, compositor, "velmora-test");
  weston_seat_init_keyboard(&c->seat, NULL);
  weston_seat_init_pointer(&c->seat);
  wl_event_loop_add_fd(wl_display_get_event_loop(compositor->wl_display), c->fd, WL_EVENT_READABLE, on_readable, c);
  weston_log("weston_control: reading commands from %s\n", path);
  return 0;
}
