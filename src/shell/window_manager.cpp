/*
 * Answers two independent questions from GDK's default display, asked afresh on each call with
 * nothing cached between them. Without a display the answers are false and an empty optional.
 */
#include "shell/window_manager.hpp"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <algorithm>

namespace quorvane::shell {

bool desktop_maximizes_windows() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return false;
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_DISPLAY(display)) {
    // GDK answers from the window manager's _NET_SUPPORTED list, which it
    // reads again whenever another window manager takes over; with none
    // running the list is empty.
    GdkScreen* screen = gdk_display_get_default_screen(display);
    // Both directions must be announced; a window manager that lists only one of them counts as
    // not maximising.
    return gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_WM_STATE_MAXIMIZED_VERT")) &&
           gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_WM_STATE_MAXIMIZED_HORZ"));
  }
#endif
#ifdef GDK_WINDOWING_WAYLAND
  if (GDK_IS_WAYLAND_DISPLAY(display)) return true;
#endif
  // Reached on any other GDK backend, where nothing is known about maximising.
  return false;
}

std::optional<AreaSize> largest_work_area() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return std::nullopt;
  std::optional<AreaSize> largest;
  const int monitors = gdk_display_get_n_monitors(display);
  for (int i = 0; i < monitors; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    if (monitor == nullptr) continue;
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    // Created at the first monitor found, so a display with none gives an empty result, not 0 x 0.
    if (!largest) largest = AreaSize{};
    // Each dimension is maximised separately, so the result may match no monitor: 1920x1080 beside
    // 1080x1920 gives 1920x1920.
    largest->width = std::max(largest->width, area.width);
    largest->height = std::max(largest->height, area.height);
  }
  return largest;
}

}  // namespace quorvane::shell
