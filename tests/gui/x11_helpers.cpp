#include "x11_helpers.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>

#include <cstring>
#include <set>
#include <stdexcept>
#include <vector>

namespace talven::testing {

namespace {

struct DisplayHandle {
  Display* d;
  explicit DisplayHandle(const std::string& name) : d(XOpenDisplay(name.c_str())) {
    if (d == nullptr) throw std::runtime_error("cannot open display " + name);
  }
  ~DisplayHandle() { XCloseDisplay(d); }
};

std::optional<Window> find_by_title(Display* d, Window w, const std::string& title) {
  char* name = nullptr;
  if (XFetchName(d, w, &name) != 0 && name != nullptr) {
    bool match = title == name;
    XFree(name);
    XWindowAttributes attrs;
    if (match && XGetWindowAttributes(d, w, &attrs) != 0 && attrs.map_state == IsViewable) return w;
  }
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int n = 0;
  if (XQueryTree(d, w, &root, &parent, &children, &n) == 0) return std::nullopt;
  std::optional<Window> found;
  for (unsigned int i = 0; i < n && !found; ++i) found = find_by_title(d, children[i], title);
  if (children != nullptr) XFree(children);
  return found;
}

std::size_t count_colours(const unsigned char* data, int stride, int width, int height, const Geometry& area) {
  std::set<std::uint32_t> colours;
  for (int y = std::max(0, area.y); y < std::min(height, area.y + area.height); ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = std::max(0, area.x); x < std::min(width, area.x + area.width); ++x) colours.insert(row[x] & 0xffffff);
  }
  return colours.size();
}

}  // namespace

std::optional<Geometry> find_window(const std::string& display, const std::string& title) {
  DisplayHandle h(display);
  auto w = find_by_title(h.d, DefaultRootWindow(h.d), title);
  if (!w) return std::nullopt;
  XWindowAttributes attrs;
  XGetWindowAttributes(h.d, *w, &attrs);
  int x = 0;
  int y = 0;
  Window child = 0;
  XTranslateCoordinates(h.d, *w, DefaultRootWindow(h.d), 0, 0, &x, &y, &child);
  return Geometry{x, y, attrs.width, attrs.height};
}

bool request_window_close(const std::string& display, const std::string& title) {
  DisplayHandle h(display);
  auto w = find_by_title(h.d, DefaultRootWindow(h.d), title);
  if (!w) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = *w;
  event.xclient.message_type = XInternAtom(h.d, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(h.d, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(h.d, *w, False, NoEventMask, &event);
  XFlush(h.d);
  return true;
}

std::size_t screenshot(const std::string& display, const std::filesystem::path& png, const Geometry& area) {
  DisplayHandle h(display);
  Window root = DefaultRootWindow(h.d);
  XWindowAttributes attrs;
  XGetWindowAttributes(h.d, root, &attrs);
  XImage* image = XGetImage(h.d, root, 0, 0, static_cast<unsigned>(attrs.width), static_cast<unsigned>(attrs.height),
                            AllPlanes, ZPixmap);
  if (image == nullptr) throw std::runtime_error("XGetImage failed");
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, attrs.width, attrs.height);
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < attrs.height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < attrs.width; ++x) row[x] = static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xffffff;
  }
  cairo_surface_mark_dirty(surface);
  XDestroyImage(image);
  std::filesystem::create_directories(png.parent_path());
  cairo_surface_write_to_png(surface, png.c_str());
  std::size_t n = count_colours(data, stride, attrs.width, attrs.height, area);
  cairo_surface_destroy(surface);
  return n;
}

std::size_t distinct_colours(const std::filesystem::path& png, const Geometry& area) {
  cairo_surface_t* surface = cairo_image_surface_create_from_png(png.c_str());
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return 0;
  }
  cairo_surface_flush(surface);
  std::size_t n = count_colours(cairo_image_surface_get_data(surface), cairo_image_surface_get_stride(surface),
                                cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface), area);
  cairo_surface_destroy(surface);
  return n;
}

}  // namespace talven::testing
