"""The X display as a user meets it, through Xlib and XTest (ctypes) and the
standard library only.

A screenshot of the whole screen shows what the display shows, windows
stacked as they are and animations as far as they have run (a WebDriver
screenshot paints one page on its own). A key pressed through XTest goes
through the X server to the window under the pointer, as a real key would,
so window-level accelerators see it (WebDriver hands its keys to the web view
directly)."""
import ctypes
import ctypes.util
import struct
import zlib


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong)]


_ZPIXMAP = 2
_ALL_PLANES = 0xFFFFFFFF


def _xlib():
    x = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XDisplayWidth.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x.XGetImage.restype = ctypes.POINTER(_XImage)
    x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                            ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x.XFree.argtypes = [ctypes.c_void_p]
    x.XKeysymToKeycode.restype = ctypes.c_ubyte
    x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x.XQueryPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
                                ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
                                ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_uint)]
    x.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
    return x


def _png(width, height, rgb_rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rgb_rows)) + chunk(b"IEND", b""))


class Shot:
    """One capture of the screen: RGB rows, top to bottom."""

    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, rgb

    def distinct_colours(self, left, top, right, bottom):
        colours = set()
        for y in range(top, min(bottom, self.height)):
            row = self.rgb[y * self.width * 3:(y + 1) * self.width * 3]
            for x in range(left, min(right, self.width), 4):
                colours.add(row[x * 3:x * 3 + 3])
        return len(colours)

    def png(self):
        stride = self.width * 3
        rows = bytearray()
        for y in range(self.height):
            rows.append(0)
            rows += self.rgb[y * stride:(y + 1) * stride]
        return _png(self.width, self.height, bytes(rows))


def capture():
    """The display named by $DISPLAY (24-bit, as Xvfb runs it)."""
    x = _xlib()
    display = x.XOpenDisplay(None)
    if not display:
        raise RuntimeError("cannot open the X display")
    try:
        width, height = x.XDisplayWidth(display, 0), x.XDisplayHeight(display, 0)
        image = x.XGetImage(display, x.XDefaultRootWindow(display), 0, 0, width, height, _ALL_PLANES, _ZPIXMAP)
        if not image:
            raise RuntimeError("XGetImage failed")
        img = image.contents
        if img.bits_per_pixel != 32:
            raise RuntimeError(f"unexpected {img.bits_per_pixel} bits per pixel")
        raw = ctypes.string_at(img.data, img.bytes_per_line * height)
        stride = img.bytes_per_line
        # What XDestroyImage does for an image of XGetImage.
        x.XFree(ctypes.cast(img.data, ctypes.c_void_p))
        x.XFree(ctypes.cast(image, ctypes.c_void_p))
        rgb = bytearray(width * height * 3)
        for r in range(height):
            line = raw[r * stride:r * stride + width * 4]
            at = r * width * 3
            # BGRX in memory on little-endian X servers.
            rgb[at:at + width * 3:3] = line[2::4]
            rgb[at + 1:at + width * 3:3] = line[1::4]
            rgb[at + 2:at + width * 3:3] = line[0::4]
        return Shot(width, height, bytes(rgb))
    finally:
        x.XCloseDisplay(display)


XK_F1 = 0xFFBE
XK_ESCAPE = 0xFF1B
XK_RETURN = 0xFF0D
_REVERT_TO_PARENT = 2


def _window_at(xlib, display, x, y):
    root, child = ctypes.c_ulong(), ctypes.c_ulong()
    ints = [ctypes.c_int() for _ in range(4)]
    mask = ctypes.c_uint()
    xlib.XQueryPointer(display, xlib.XDefaultRootWindow(display), ctypes.byref(root), ctypes.byref(child),
                       *[ctypes.byref(i) for i in ints], ctypes.byref(mask))
    return child.value


def window_at(x, y):
    """The top-level window under (x, y) once the pointer is there (0: none)."""
    xlib = _xlib()
    xtst = _xtst()
    display = xlib.XOpenDisplay(None)
    if not display:
        raise RuntimeError("cannot open the X display")
    try:
        xtst.XTestFakeMotionEvent(display, 0, x, y, 0)
        xlib.XSync(display, 0)
        return _window_at(xlib, display, x, y)
    finally:
        xlib.XCloseDisplay(display)


def _xtst():
    xtst = ctypes.cdll.LoadLibrary(ctypes.util.find_library("Xtst") or "libXtst.so.6")
    xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
    xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    return xtst


def press_key(keysym, x, y, only_on=None):
    """Moves the pointer to (x, y), gives the keyboard focus to the top-level
    window there (what a window manager does on a click; without one GTK may
    have pinned the focus to another window) and presses and releases
    `keysym`. With `only_on`, only while that window is the one there;
    answers whether the key was pressed."""
    xlib = _xlib()
    xtst = _xtst()
    display = xlib.XOpenDisplay(None)
    if not display:
        raise RuntimeError("cannot open the X display")
    try:
        keycode = xlib.XKeysymToKeycode(display, keysym)
        if keycode == 0:
            raise RuntimeError(f"no key code for keysym {keysym:#x}")
        xtst.XTestFakeMotionEvent(display, 0, x, y, 0)
        xlib.XSync(display, 0)
        window = _window_at(xlib, display, x, y)
        if only_on is not None and window != only_on:
            return False
        if window:
            xlib.XSetInputFocus(display, window, _REVERT_TO_PARENT, 0)
        xtst.XTestFakeKeyEvent(display, keycode, 1, 0)
        xtst.XTestFakeKeyEvent(display, keycode, 0, 0)
        xlib.XSync(display, 0)
        return True
    finally:
        xlib.XCloseDisplay(display)
