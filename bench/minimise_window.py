#!/usr/bin/python3
"""Minimises or restores an X11 window as a window manager does, for displays without one:
iconic sets WM_STATE to Iconic and unmaps the window; normal sets it to Normal and maps it again.

    minimise_window.py <window id> iconic|normal
"""
import ctypes
import sys

ICONIC, NORMAL, PROP_MODE_REPLACE = 3, 1, 0

x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
x11.XMapWindow.argtypes = x11.XUnmapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

window, state = int(sys.argv[1]), ICONIC if sys.argv[2] == "iconic" else NORMAL
display = x11.XOpenDisplay(None)
if not display:
    sys.exit("no display")
wm_state = x11.XInternAtom(display, b"WM_STATE", 0)
data = (ctypes.c_long * 2)(state, 0)
x11.XChangeProperty(display, window, wm_state, wm_state, 32, PROP_MODE_REPLACE, data, 2)
if state == ICONIC:
    x11.XUnmapWindow(display, window)
else:
    x11.XMapWindow(display, window)
x11.XCloseDisplay(display)   # sends what is queued
