/* Writes the root window of $DISPLAY as a binary PPM to stdout (for desktop-shot.mjs).
   Build: cc -O2 -o /tmp/xshot e2e/xshot.c -lX11 */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
int main(void) {
  Display *d = XOpenDisplay(NULL);
  if (!d) return 1;
  Window root = DefaultRootWindow(d);
  XWindowAttributes a;
  XGetWindowAttributes(d, root, &a);
  XImage *img = XGetImage(d, root, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  if (!img) return 2;
  printf("P6\n%d %d\n255\n", a.width, a.height);
  for (int y = 0; y < a.height; y++)
    for (int x = 0; x < a.width; x++) {
      unsigned long p = XGetPixel(img, x, y);
      putchar((p >> 16) & 0xff); putchar((p >> 8) & 0xff); putchar(p & 0xff);
    }
  return 0;
}
