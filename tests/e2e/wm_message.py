#!/usr/bin/env python3
"""What a window manager's buttons send a window, for the end-to-end tests: "close" asks the window
to close (WM_DELETE_WINDOW, as the close button does; Alt+F4 would reach the window as Alt, a key
without a function, first), "restore" takes it out of its maximised state (_NET_WM_STATE, as the
restore button does), so that the window manager gives it its normal size.
Usage: wm_message.py close|restore WINDOW-ID"""
import ctypes
import sys

x11 = ctypes.CDLL("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                           ctypes.c_void_p]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

CLIENT_MESSAGE = 33
SUBSTRUCTURE_NOTIFY = 1 << 19
SUBSTRUCTURE_REDIRECT = 1 << 20


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class Event(ctypes.Union):
    _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("close", "restore"):
        sys.exit("Aufruf: wm_message.py close|restore FENSTER")
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("kein X-Server")
    event = Event()
    event.xclient.type = CLIENT_MESSAGE
    event.xclient.window = int(sys.argv[2], 0)
    event.xclient.format = 32
    if sys.argv[1] == "close":
        event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
        event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        event.xclient.data[1] = 0  # CurrentTime
        x11.XSendEvent(display, event.xclient.window, 0, 0, ctypes.byref(event))
    else:
        event.xclient.message_type = x11.XInternAtom(display, b"_NET_WM_STATE", 0)
        event.xclient.data[0] = 0  # remove
        event.xclient.data[1] = x11.XInternAtom(display, b"_NET_WM_STATE_MAXIMIZED_VERT", 0)
        event.xclient.data[2] = x11.XInternAtom(display, b"_NET_WM_STATE_MAXIMIZED_HORZ", 0)
        event.xclient.data[3] = 1  # a normal application
        x11.XSendEvent(display, x11.XDefaultRootWindow(display), 0,
                       SUBSTRUCTURE_REDIRECT | SUBSTRUCTURE_NOTIFY, ctypes.byref(event))
    x11.XSync(display, 0)
    x11.XCloseDisplay(display)


if __name__ == "__main__":
    main()
