/* Watches a rectangle of an X screen and prints a line each time what it
 * shows changes: the wall-clock time in milliseconds (the clock the page's
 * performance.timeOrigin counts from), and how many of a sparse sample of its
 * pixels are not black. On a screen without a window manager or compositor
 * (Xvfb) a window draws straight into the screen, so the first change is the
 * moment its first picture reaches the screen, later than the page's first
 * paint by whatever the engine does to present a frame.
 *
 *   screen_watch x y width height seconds [pause-ms]   (DISPLAY names the screen)
 *
 * "ready" is printed once the first picture has been taken. pause-ms (default
 * 0) is a pause between two pictures, which spares the X server a stream of
 * reads while the watched program draws into it. With SCREEN_WATCH_DUMP set
 * to a folder, every changed picture is also written there as a PPM file
 * named by its time, to see what changed.
 */
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return (double)ts.tv_sec * 1000.0 + (double)ts.tv_nsec / 1e6;
}

int main(int argc, char** argv) {
  if (argc != 6 && argc != 7) {
    fprintf(stderr, "usage: screen_watch x y width height seconds [pause-ms]\n");
    return 2;
  }
  int x = atoi(argv[1]), y = atoi(argv[2]);
  unsigned w = (unsigned)atoi(argv[3]), h = (unsigned)atoi(argv[4]);
  double seconds = atof(argv[5]);
  double pause_ms = argc == 7 ? atof(argv[6]) : 0.0;
  Display* dpy = XOpenDisplay(NULL);
  if (!dpy) {
    fprintf(stderr, "screen_watch: cannot open the display\n");
    return 1;
  }
  Window root = DefaultRootWindow(dpy);
  const char* dump = getenv("SCREEN_WATCH_DUMP");
  uint64_t last = 0;
  int first = 1;
  double end = now_ms() + seconds * 1000.0;
  while (now_ms() < end) {
    XImage* image = XGetImage(dpy, root, x, y, w, h, AllPlanes, ZPixmap);
    double at = now_ms();
    if (!image) {
      fprintf(stderr, "screen_watch: cannot read the screen\n");
      return 1;
    }
    uint64_t hash = 1469598103934665603ull;
    const unsigned char* data = (const unsigned char*)image->data;
    size_t bytes = (size_t)image->bytes_per_line * image->height;
    for (size_t i = 0; i < bytes; i++) hash = (hash ^ data[i]) * 1099511628211ull;
    long lit = 0;
    for (unsigned row = 0; row < h; row += 7)
      for (unsigned col = 0; col < w; col += 7) lit += XGetPixel(image, (int)col, (int)row) != 0;
    if (hash != last && dump) {
      char path[4096];
      snprintf(path, sizeof path, "%s/%.1f.ppm", dump, at);
      FILE* out = fopen(path, "wb");
      if (out) {
        fprintf(out, "P6\n%u %u\n255\n", w, h);
        for (unsigned row = 0; row < h; row++)
          for (unsigned col = 0; col < w; col++) {
            unsigned long p = XGetPixel(image, (int)col, (int)row);
            unsigned char rgb[3] = {(unsigned char)(p >> 16), (unsigned char)(p >> 8), (unsigned char)p};
            fwrite(rgb, 1, 3, out);
          }
        fclose(out);
      }
    }
    XDestroyImage(image);
    if (first) {
      printf("ready\n");
      fflush(stdout);
      first = 0;
    }
    if (hash != last) {
      printf("%.1f %016llx %ld\n", at, (unsigned long long)hash, lit);
      fflush(stdout);
      last = hash;
    }
    if (pause_ms > 0) usleep((useconds_t)(pause_ms * 1000.0));
  }
  XCloseDisplay(dpy);
  return 0;
}
