#pragma once
// What the desktop does with a window that asks to be maximised, and how
// large such a window can become. GTK types stay out of this header.
#include <optional>

namespace quorvane::shell {

struct AreaSize {
  int width = 0;
  int height = 0;
};

// True when the desktop maximises a window that asks for it: on X11 only
// while a window manager runs that announces the maximised states (a bare X
// server, such as Xvfb on its own, leaves every window at its own size); a
// Wayland compositor always does. GUI thread, after GTK is initialised.
bool desktop_maximizes_windows();

// The smallest size that covers the work area (a monitor less its panels
// and docks) of every monitor, or nothing without a display. GUI thread.
std::optional<AreaSize> largest_work_area();

}  // namespace quorvane::shell
