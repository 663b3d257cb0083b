/* Asks a shown top-level X window to close, the way a window manager does
 * when the user clicks the close button: a WM_PROTOCOLS client message with
 * WM_DELETE_WINDOW sent straight to the client's window.
 *
 *   x11_close [--pid PID] [--name TITLE]
 *
 * The window is looked up on $DISPLAY among the viewable windows (hidden
 * windows are unmapped and a window manager cannot close them either). PID
 * is compared with _NET_WM_PID, TITLE with _NET_WM_NAME (UTF-8) or, when that
 * is missing, the bytes of WM_NAME. At least one of the two must be given,
 * exactly one window must match, and it must take part in WM_DELETE_WINDOW.
 * Prints the window's id on success.
 *
 * Exit status: 0 sent, 1 no single matching window (the candidates are listed
 * on stderr), 2 wrong usage, 3 no display.
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

struct filter {
  int has_pid;
  unsigned long pid;
  const char *name;
};

struct found {
  Window windows[64];
  int count;
};

static Atom net_wm_pid, net_wm_name, utf8_string, wm_protocols, wm_delete_window;

/* A window may be destroyed between listing and asking; such errors are not
 * ours to report. */
static int ignore_errors(Display *dpy, XErrorEvent *e) {
  (void)dpy;
  (void)e;
  return 0;
}

static int read_pid(Display *dpy, Window w, unsigned long *pid) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char *data = NULL;
  int ok = 0;
  if (XGetWindowProperty(dpy, w, net_wm_pid, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
          Success &&
      type == XA_CARDINAL && format == 32 && count == 1) {
    *pid = *(unsigned long *)data; /* 32-bit properties come as longs */
    ok = 1;
  }
  if (data) XFree(data);
  return ok;
}

/* The title as stored, NUL-terminated; free with XFree. */
static char *read_title(Display *dpy, Window w) {
  Atom props[2] = {net_wm_name, XA_WM_NAME};
  Atom types[2] = {utf8_string, AnyPropertyType};
  for (int i = 0; i < 2; i++) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = NULL;
    if (XGetWindowProperty(dpy, w, props[i], 0, 1024, False, types[i], &type, &format, &count, &after, &data) ==
            Success &&
        type != None && format == 8 && data)
      return (char *)data; /* Xlib adds a NUL after the data */
    if (data) XFree(data);
  }
  return NULL;
}

static int takes_delete_window(Display *dpy, Window w) {
  Atom *protocols = NULL;
  int count = 0, found = 0;
  if (XGetWMProtocols(dpy, w, &protocols, &count)) {
    for (int i = 0; i < count; i++)
      if (protocols[i] == wm_delete_window) found = 1;
    XFree(protocols);
  }
  return found;
}

static void describe(Display *dpy, Window w, const char *why) {
  unsigned long pid = 0;
  int has_pid = read_pid(dpy, w, &pid);
  char *title = read_title(dpy, w);
  fprintf(stderr, "  0x%lx pid=%s%lu title=\"%s\"%s%s\n", w, has_pid ? "" : "-", has_pid ? pid : 0UL,
          title ? title : "", why ? " " : "", why ? why : "");
  if (title) XFree(title);
}

/* Walks the tree below `parent`: without a window manager the clients are
 * children of the root, with one they sit inside its frames. */
static void search(Display *dpy, Window parent, const struct filter *f, struct found *out, int verbose) {
  Window root, up, *children = NULL;
  unsigned int n = 0;
  if (!XQueryTree(dpy, parent, &root, &up, &children, &n)) return;
  for (unsigned int i = 0; i < n; i++) {
    Window w = children[i];
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(dpy, w, &attrs) || attrs.map_state != IsViewable) continue;
    unsigned long pid = 0;
    int match = 1;
    if (f->has_pid) match = read_pid(dpy, w, &pid) && pid == f->pid;
    if (match && f->name) {
      char *title = read_title(dpy, w);
      match = title && strcmp(title, f->name) == 0;
      if (title) XFree(title);
    }
    if (match && out->count < (int)(sizeof out->windows / sizeof out->windows[0])) out->windows[out->count++] = w;
    if (verbose && (read_pid(dpy, w, &pid) || takes_delete_window(dpy, w))) describe(dpy, w, NULL);
    search(dpy, w, f, out, verbose);
  }
  if (children) XFree(children);
}

static int usage(void) {
  fprintf(stderr, "usage: x11_close [--pid PID] [--name TITLE]   (at least one of them)\n");
  return 2;
}

int main(int argc, char **argv) {
  struct filter f = {0, 0, NULL};
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--pid") == 0 && i + 1 < argc) {
      char *end;
      errno = 0;
      f.pid = strtoul(argv[++i], &end, 10);
      if (errno || *end || end == argv[i] || f.pid == 0) return usage();
      f.has_pid = 1;
    } else if (strcmp(argv[i], "--name") == 0 && i + 1 < argc) {
      f.name = argv[++i];
    } else {
      return usage();
    }
  }
  if (!f.has_pid && !f.name) return usage();

  Display *dpy = XOpenDisplay(NULL);
  if (!dpy) {
    fprintf(stderr, "x11_close: cannot open display \"%s\"\n", XDisplayName(NULL));
    return 3;
  }
  XSetErrorHandler(ignore_errors);
  net_wm_pid = XInternAtom(dpy, "_NET_WM_PID", False);
  net_wm_name = XInternAtom(dpy, "_NET_WM_NAME", False);
  utf8_string = XInternAtom(dpy, "UTF8_STRING", False);
  wm_protocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
  wm_delete_window = XInternAtom(dpy, "WM_DELETE_WINDOW", False);

  /* The server must not change the tree while we look and send. */
  XGrabServer(dpy);
  struct found out = {{0}, 0};
  Window root = DefaultRootWindow(dpy);
  search(dpy, root, &f, &out, 0);

  int status = 1;
  if (out.count != 1) {
    fprintf(stderr, "x11_close: %d shown windows match; the shown windows with a pid or WM_PROTOCOLS:\n",
            out.count);
    struct found ignored = {{0}, 0};
    search(dpy, root, &f, &ignored, 1);
  } else if (!takes_delete_window(dpy, out.windows[0])) {
    fprintf(stderr, "x11_close: the window does not take WM_DELETE_WINDOW:\n");
    describe(dpy, out.windows[0], NULL);
  } else {
    XEvent ev;
    memset(&ev, 0, sizeof ev);
    ev.xclient.type = ClientMessage;
    ev.xclient.window = out.windows[0];
    ev.xclient.message_type = wm_protocols;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = (long)wm_delete_window;
    ev.xclient.data.l[1] = CurrentTime;
    /* Sent to the client alone, with no event mask, as window managers do. */
    XSendEvent(dpy, out.windows[0], False, NoEventMask, &ev);
    printf("0x%lx\n", out.windows[0]);
    status = 0;
  }
  XUngrabServer(dpy);
  XSync(dpy, False);
  XCloseDisplay(dpy);
  return status;
}
