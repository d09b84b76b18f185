#!/usr/bin/env bash
# Runs the end-to-end suite the way CI does: a private session bus, a virtual
# X display, no accessibility bus, and a fresh data home so the web view's
# storage starts empty (and the restart case sees only what this run wrote).
set -euo pipefail
app=$1 artifacts=$2
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$artifacts"
mkdir -p "$artifacts/data-home" "$artifacts/config-home"
export NO_AT_BRIDGE=1
export XDG_DATA_HOME="$artifacts/data-home"
# The app registers its URL scheme with the desktop's tools, which write the
# user's MIME defaults here; the help case installs its stand-in browser too.
export XDG_CONFIG_HOME="$artifacts/config-home"
# The app may be an ASan build; GTK and fontconfig keep caches until exit,
# which the leak checker would report as leaks of ours.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}suppressions=$here/ubsan.supp:print_stacktrace=1"
# -noreset: Xvfb starts itself over when its last client leaves, and refuses
# connections while it does. Between two sessions the app is the only
# client, so the next launch could meet a display that would not open.
run=(timeout --kill-after=10 300 dbus-run-session -- \
  xvfb-run -a -s "-screen 0 1280x800x24 -noreset" \
  /usr/bin/python3 "$here/run_e2e.py" --app "$app" --driver WebKitWebDriver --artifacts "$artifacts")
# The suite starts the account service at the desktop build's built-in
# address (127.0.0.1:8787). A network namespace of its own (root only) keeps
# that port free of any other service on this machine; elsewhere the port
# must be free.
if [[ $(id -u) == 0 ]] && unshare --net true 2>/dev/null; then
  # A default route over the loopback device: without one the web view's
  # network monitor reports no connection and the page goes offline.
  exec unshare --net sh -c 'ip link set lo up && ip route add default dev lo && exec "$@"' sh "${run[@]}"
fi
exec "${run[@]}"
