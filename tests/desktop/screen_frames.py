"""Grabs parts of the screen as fast as the X server answers and counts near-black pixels in each
grab, so that a flash lasting a frame or two is seen (a capture tool takes a tenth of a second a
shot). Pixels are read with XGetImage on the root window of $DISPLAY, 32 bits each (blue, green,
red, pad)."""
import ctypes
import time

NEAR_BLACK = 24  # every channel below this
_DARK = bytes(1 if b < NEAR_BLACK else 0 for b in range(256))
_ALL_PLANES = (1 << 64) - 1
_Z_PIXMAP = 2


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


def pixel_bits(count):
    """A mask with the lowest bit of each of count 4-byte pixels set."""
    return int.from_bytes(b"\x01\0\0\0" * count, "little")


def mask_of(flags):
    """A pixel mask from one byte per pixel (non-zero: counted)."""
    return int.from_bytes(b"".join(b"\x01\0\0\0" if f else b"\0\0\0\0" for f in flags), "little")


def near_black(pixels, mask):
    """How many pixels of a grab, among those the mask selects, are near black."""
    dark = int.from_bytes(pixels.translate(_DARK), "little")
    return (dark & (dark >> 8) & (dark >> 16) & mask).bit_count()


class Grabber:
    def __init__(self):
        self.x = ctypes.CDLL("libX11.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XGetImage.restype = ctypes.POINTER(_XImage)
        self.x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                     ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x.XDestroyImage.argtypes = [ctypes.POINTER(_XImage)]
        self.display = self.x.XOpenDisplay(None)
        if not self.display:
            raise RuntimeError("cannot open the display")
        self.root = self.x.XDefaultRootWindow(self.display)

    def grab(self, x, y, w, h):
        """The rectangle's pixels, 4 bytes each, rows back to back; None when the server refused."""
        image = self.x.XGetImage(self.display, self.root, x, y, w, h, _ALL_PLANES, _Z_PIXMAP)
        if not image:
            return None
        try:
            im = image.contents
            if im.bits_per_pixel != 32:
                return None
            raw = ctypes.string_at(im.data, im.bytes_per_line * h)
            if im.bytes_per_line == 4 * w:
                return raw
            return b"".join(raw[r * im.bytes_per_line:r * im.bytes_per_line + 4 * w] for r in range(h))
        finally:
            self.x.XDestroyImage(image)


class Area:
    """A rectangle of the screen and the pixels of it that must never show near black."""

    def __init__(self, name, rect, mask=None):
        self.name, self.rect = name, rect
        self.mask = mask if mask is not None else pixel_bits(rect[2] * rect[3])
        self.worst, self.worst_pixels, self.frames, self.dark_frames = 0, None, 0, 0
        self.longest_gap_ms, self._last = 0, None

    def take(self, grabber):
        pixels = grabber.grab(*self.rect)
        if pixels is not None:
            self.count(pixels)

    def count(self, pixels):
        """Counts one grab of the rectangle."""
        self.frames += 1
        now = time.monotonic()
        if self._last is not None:
            self.longest_gap_ms = max(self.longest_gap_ms, round((now - self._last) * 1000))
        self._last = now
        n = near_black(pixels, self.mask)
        self.dark_frames += n > 0
        if n > self.worst or self.worst_pixels is None:
            self.worst, self.worst_pixels = n, pixels

    def save_worst(self, path):
        """The grab with the most near-black pixels, as a PPM picture."""
        if self.worst_pixels is None:
            return
        w, h = self.rect[2], self.rect[3]
        rgb = bytearray(w * h * 3)
        px = self.worst_pixels
        rgb[0::3], rgb[1::3], rgb[2::3] = px[2::4], px[1::4], px[0::4]
        with open(path, "wb") as f:
            f.write(b"P6\n%d %d\n255\n" % (w, h) + bytes(rgb))


def watch(areas, until, settle, timeout, grabber=None):
    """Grabs every area again and again until until() has held for settle seconds (or timeout
    seconds passed); returns the seconds until until() came true, None when it never did. Each
    area keeps its worst grab."""
    grabber = grabber or Grabber()
    start = time.monotonic()
    held_since = None
    asked = start - 1
    while time.monotonic() - start < timeout:
        for area in areas:
            area.take(grabber)
        # until() may start a process: asked a few times a second, not between every grab.
        if held_since is None and time.monotonic() - asked >= 0.1:
            asked = time.monotonic()
            if until():
                held_since = asked
        if held_since is not None and time.monotonic() - held_since >= settle:
            break
    return None if held_since is None else held_since - start
