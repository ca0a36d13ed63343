"""Headless Chromium on 127.0.0.1 for the browser edition's tests and tools.

Debian's chromium, chromium-driver and python3-selenium (run with
/usr/bin/python3). The browser gets a profile of its own and no network
services; pages are served by a server of our own on a free port.
"""
import contextlib
import functools
import http.server
import os
import shutil
import signal
import tempfile
import threading

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

CHROMIUM_CANDIDATES = ("/usr/lib/chromium/chromium", "/usr/bin/chromium")
CHROMEDRIVER = "/usr/bin/chromedriver"

# Flags for a machine without a network: nothing phones home, nothing
# retries a refused connection for ever.
QUIET_FLAGS = (
    "--headless=new",
    "--disable-gpu",
    "--disable-quic",
    "--no-first-run",
    "--no-default-browser-check",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--disable-dev-shm-usage",
    "--mute-audio",
)


def chromium_path():
    for path in CHROMIUM_CANDIDATES:
        if os.access(path, os.X_OK):
            return path
    return shutil.which("chromium") or CHROMIUM_CANDIDATES[-1]


class _QuietHandler(http.server.SimpleHTTPRequestHandler):
    # No caching between loads of one test run: every page load is the build's.
    def end_headers(self):
        self.send_header("Cache-Control", "no-store")
        super().end_headers()

    def log_message(self, *args):
        pass


@contextlib.contextmanager
def serve(directory):
    """Serves `directory` on 127.0.0.1 at a free port; yields the base URL."""
    handler = functools.partial(_QuietHandler, directory=str(directory))
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    try:
        yield "http://127.0.0.1:%d/" % server.server_address[1]
    finally:
        server.shutdown()
        server.server_close()


@contextlib.contextmanager
def chromium(width=800, height=600, extra_flags=()):
    """A headless Chromium with a window of the given size; yields the driver."""
    profile = tempfile.mkdtemp(prefix="kestrova-chromium-")
    options = webdriver.ChromeOptions()
    options.binary_location = chromium_path()
    for flag in QUIET_FLAGS + tuple(extra_flags):
        options.add_argument(flag)
    options.add_argument("--user-data-dir=" + profile)
    options.add_argument("--window-size=%d,%d" % (width, height))
    if os.geteuid() == 0:
        # Chromium refuses to run as root with its sandbox.
        options.add_argument("--no-sandbox")
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = None
    try:
        driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
        yield driver
    finally:
        if driver is not None:
            try:
                driver.quit()
            except Exception:  # a browser killed already
                pass
        shutil.rmtree(profile, ignore_errors=True)


def descendants(pid):
    """pid and every process below it."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    parent = int(f.read().rsplit(")", 1)[1].split()[1])
            except (OSError, ValueError, IndexError):
                continue
            children.setdefault(parent, []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        todo.extend(children.get(p, []))
    return found


def kill(driver):
    """Ends a browser that no longer answers: its driver and every process below."""
    for pid in reversed(descendants(driver.service.process.pid)):
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass


# Keys as Input.dispatchKeyEvent takes them: code -> (key, virtual key code, text).
KEYS = {
    "Space": (" ", 32, " "),
    "Escape": ("Escape", 27, ""),
    "Enter": ("Enter", 13, "\r"),
}


def key_event(driver, kind, code, key=None, vk=0, text="", repeat=False, modifiers=0):
    """One key going down ("down") or up ("up"), as a keyboard would send it."""
    if key is None:
        key, vk, text = KEYS.get(code, (code, vk, text))
    params = {
        "code": code,
        "key": key,
        "windowsVirtualKeyCode": vk,
        "nativeVirtualKeyCode": vk,
        "autoRepeat": repeat,
        "modifiers": modifiers,
    }
    if kind == "up":
        params["type"] = "keyUp"
    elif text:
        params.update(type="keyDown", text=text, unmodifiedText=text)
    else:
        params["type"] = "rawKeyDown"
    driver.execute_cdp_cmd("Input.dispatchKeyEvent", params)


def tap(driver, code, **kw):
    key_event(driver, "down", code, **kw)
    key_event(driver, "up", code, **kw)
