"""Headless Chromium on 127.0.0.1 for the browser edition's tests and tools.

Debian's chromium, chromium-driver and python3-selenium (run with
/usr/bin/python3). The browser gets a profile of its own and no network
services; pages are served by a server of our own on a free port.
KESTROVA_CHROMIUM, when set, names the browser to run instead (the tests of
a browser that cannot start use a stand-in).
"""
import contextlib
import functools
import http.server
import os
import shutil
import signal
import subprocess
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


# A browser that has not answered chromedriver by then will not: fail, not wait.
START_LIMIT = 20.0
# How long the browser may take to load about:blank when asked why it did not start.
PROBE_LIMIT = 10.0


class BrowserDidNotStart(RuntimeError):
    pass


def chromium_path():
    if os.environ.get("KESTROVA_CHROMIUM"):
        return os.environ["KESTROVA_CHROMIUM"]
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
    server.timeout = 0.1
    stop = threading.Event()

    # Not serve_forever: its shutdown() waits for ever for a loop that may
    # never run again (a thread frozen at interpreter exit), this one at most
    # a second.
    def loop():
        while not stop.is_set():
            server.handle_request()

    thread = threading.Thread(target=loop, daemon=True)
    thread.start()
    try:
        yield "http://127.0.0.1:%d/" % server.server_address[1]
    finally:
        stop.set()
        thread.join(timeout=1.0)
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
        driver = _start(options)
        yield driver
    finally:
        if driver is not None:
            try:
                driver.quit()
            except Exception:  # a browser killed already
                pass
        shutil.rmtree(profile, ignore_errors=True)


def _start(options):
    """The driver of a started browser, or BrowserDidNotStart with the browser's own reason."""
    service = Service(CHROMEDRIVER)
    # A browser that never answers: its driver and every process below it
    # killed, chromedriver's request then fails at once.
    late = threading.Event()

    def give_up():
        late.set()
        _kill_service(service)

    watchdog = threading.Timer(START_LIMIT, give_up)
    watchdog.daemon = True
    watchdog.start()
    try:
        return webdriver.Chrome(service=service, options=options)
    except Exception as error:
        watchdog.cancel()
        _kill_service(service)
        try:
            service.stop()
        except Exception:
            pass
        # chromedriver says only that the browser exited; the browser says why.
        said = str(error).strip().splitlines()
        why = "chromedriver: %s\n%s" % (said[0] if said else type(error).__name__,
                                        _why_not_started(options))
        if late.is_set():
            why = "no answer within %.0f s\n%s" % (START_LIMIT, why)
        raise BrowserDidNotStart("%s does not start: %s" % (options.binary_location, why)) from None
    finally:
        watchdog.cancel()


def _kill_service(service):
    process = getattr(service, "process", None)
    # Only while it runs: the number of a process already reaped may be another's.
    if process is not None and process.poll() is None:
        _kill_tree(process.pid)


def _why_not_started(options):
    """What the browser prints when it loads about:blank by itself with the same flags."""
    with tempfile.TemporaryDirectory(prefix="kestrova-chromium-probe-") as profile:
        flags = [a for a in options.arguments if not a.startswith("--user-data-dir=")]
        command = [options.binary_location] + flags + ["--user-data-dir=" + profile,
                                                       "--dump-dom", "about:blank"]
        try:
            # A session of its own: on a time-out its whole process group goes.
            probe = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, start_new_session=True)
        except OSError as error:
            return "%s: %s" % (command[0], error)
        try:
            out, _ = probe.communicate(timeout=PROBE_LIMIT)
            status = "exit status %d" % probe.returncode
        except subprocess.TimeoutExpired:
            os.killpg(probe.pid, signal.SIGKILL)
            try:
                out, _ = probe.communicate(timeout=5)
            except subprocess.TimeoutExpired:  # the output held open by a process gone astray
                out = b""
            status = "no page within %.0f s" % PROBE_LIMIT
    lines = [line for line in out.decode(errors="replace").splitlines() if line.strip()]
    tail = "\n".join("  " + line for line in lines[-20:]) or "  (nothing)"
    return "alone, on about:blank, it printed (%s):\n%s" % (status, tail)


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


def _kill_tree(pid):
    for p in reversed(descendants(pid)):
        try:
            os.kill(p, signal.SIGKILL)
        except OSError:
            pass


def kill(driver):
    """Ends a browser that no longer answers: its driver and every process below."""
    _kill_tree(driver.service.process.pid)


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
