#!/usr/bin/env python3
"""Starts the application on the current X display, waits for its main window,
closes it the way a window manager does (WM_DELETE_WINDOW) and expects exit code 0.

With --title and --exit it waits for another window (a title prefix) and expects
that exit code: the window the application shows when the NDI runtime asked for
cannot start. Exits with 77 (skipped) when a real NDI runtime is installed then."""
import argparse, ctypes, ctypes.util, os, subprocess, sys, tempfile, time

args = argparse.ArgumentParser()
args.add_argument("exe")
args.add_argument("--title", default="Halvaro Multiviewer")
args.add_argument("--exit", type=int, default=0)
args = args.parse_args()
exe = args.exe
title = args.title.encode()
if args.exit != 0 and os.environ.get("HLR_NDI_RUNTIME") == "vendor":
    import ctypes.util as cu
    if cu.find_library("ndi"):
        print("an NDI runtime is installed: the start would succeed")
        sys.exit(77)
env = dict(os.environ)
tmp = tempfile.mkdtemp(prefix="hlr-close-")
for sub in ("config", "data", "cache"):
    os.makedirs(os.path.join(tmp, sub))
env.update(XDG_CONFIG_HOME=tmp + "/config", XDG_DATA_HOME=tmp + "/data",
           XDG_CACHE_HOME=tmp + "/cache", HLR_NDI_DOMAIN="close-test-%d" % os.getpid(),
           HLR_NDI_LOOPBACK="1")
env.pop("HLR_DEBUG", None)

x = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                         ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                         ctypes.POINTER(ctypes.c_uint)]
x.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XFlush.argtypes = [ctypes.c_void_p]
x.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
                                 ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]

class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

class Event(ctypes.Union):
    _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

dpy = x.XOpenDisplay(None)
if not dpy:
    sys.exit("no X display")

# Windows of other tests on this display may vanish while they are inspected:
# Xlib's default handler would end this script (and leave the application running).
ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
ignore_errors = ERROR_HANDLER(lambda display, event: 0)
x.XSetErrorHandler(ignore_errors)

def window_pid(win):
    atom = x.XInternAtom(dpy, b"_NET_WM_PID", 0)
    kind, fmt, count, rest = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
    data = ctypes.c_void_p()
    if x.XGetWindowProperty(dpy, win, atom, 0, 1, 0, 6, ctypes.byref(kind), ctypes.byref(fmt),
                            ctypes.byref(count), ctypes.byref(rest), ctypes.byref(data)) != 0:
        return None
    if not data.value or count.value < 1:
        return None
    return ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[0]

# Other tests may show windows of the same title on this display: only ours counts.
def find_window(title, pid):
    root = x.XDefaultRootWindow(dpy)
    r, p, n = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_uint()
    children = ctypes.POINTER(ctypes.c_ulong)()
    if not x.XQueryTree(dpy, root, ctypes.byref(r), ctypes.byref(p), ctypes.byref(children), ctypes.byref(n)):
        return None
    for i in range(n.value):
        name = ctypes.c_char_p()
        if x.XFetchName(dpy, children[i], ctypes.byref(name)) and name.value \
                and name.value.startswith(title) \
                and window_pid(children[i]) == pid:
            return children[i]
    return None

proc = subprocess.Popen([exe], env=env)
win = None
deadline = time.time() + 60
while time.time() < deadline and proc.poll() is None:
    win = find_window(title, proc.pid)
    if win:
        break
    time.sleep(0.2)
if not win:
    proc.kill()
    sys.exit("window %r never appeared (exit %s)" % (title, proc.poll()))
time.sleep(1.0)
ev = Event()
ev.xclient.type = 33  # ClientMessage
ev.xclient.window = win
ev.xclient.message_type = x.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
ev.xclient.format = 32
ev.xclient.data[0] = x.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
x.XSendEvent(dpy, win, 0, 0, ctypes.byref(ev))
x.XFlush(dpy)
try:
    code = proc.wait(timeout=30)
except subprocess.TimeoutExpired:
    proc.kill()
    sys.exit("application did not quit after its window was closed")
if code != args.exit:
    sys.exit("exit code %d, expected %d" % (code, args.exit))
print("closed cleanly")
