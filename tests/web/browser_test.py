#!/usr/bin/python3
"""The browser edition in headless Chromium: the page, the game's keys, the pace.

  browser_test.py --site DIR --probe-site DIR --first-frame-tool PATH [unittest args]

DIR is a web build's folder of static files (index.html, index.js,
index.wasm); the probe site is tests/web/key_probe.cpp built the same way.
Each test class starts its own Chromium and its own server on 127.0.0.1.
"""
import argparse
import base64
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402

ARGS = None
WIDTH, HEIGHT = 640, 480

# Installed before the page's own scripts: every putImageData is recorded as a
# frame, with the current cross-hair lines found in it, and the canvas as it
# stands after the first one.
FRAME_RECORDER = r"""
(() => {
  const rec = window.__frames = [];
  window.__firstCanvas = null;
  const put = CanvasRenderingContext2D.prototype.putImageData;
  // (230, 230, 0): yellow under one fade overlay, a line drawn in this frame
  // only; older lines are darker. Pure yellow is the title screen's cross.
  const LINE = 0xFF00E6E6, YELLOW = 0xFF00FFFF;
  CanvasRenderingContext2D.prototype.putImageData = function(image, ...rest) {
    put.call(this, image, ...rest);
    if (!window.__firstCanvas) {
      window.__firstCanvas = this.getImageData(0, 0, this.canvas.width, this.canvas.height);
    }
    const w = image.width, h = image.height;
    const px = new Uint32Array(image.data.buffer, image.data.byteOffset, w * h);
    const cols = new Int32Array(w), rows = new Int32Array(h);
    for (let y = 0, i = 0; y < h; ++y) {
      for (let x = 0; x < w; ++x, ++i) {
        if (px[i] === LINE) { ++cols[x]; ++rows[y]; }
      }
    }
    const vx = [], hy = [];
    for (let x = 0; x < w; ++x) if (cols[x] > h / 2) vx.push(x);
    for (let y = 0; y < h; ++y) if (rows[y] > w / 2) hy.push(y);
    const title = px[240 * w + 10] === YELLOW && px[10 * w + 320] === YELLOW;
    rec.push({t: performance.now(), title: title, vx: vx, hy: hy});
  };
})();
"""

# Records, after the page's own listeners, every key event as the page saw it,
# and every time the page lost the keyboard or went out of sight.
KEY_RECORDER = """
window.__keys = [];
window.__away = [];
for (const type of ['keydown', 'keyup']) {
  window.addEventListener(type, e => window.__keys.push(
      {type: e.type, code: e.code, repeat: e.repeat, prevented: e.defaultPrevented}));
}
window.addEventListener('blur', () => window.__away.push('blur'));
document.addEventListener('visibilitychange', () => window.__away.push(document.visibilityState));
"""


# Every test fails after this many seconds, unless it has a limit of its own:
# the longest takes under 5 s, and a hung one should say so, not wait for CTest.
DEFAULT_TIME_LIMIT = 30


class TimeLimitExceeded(BaseException):
    # Not an Exception: no handler of selenium's or ours may take it for a
    # browser's error and carry on.
    pass


def time_limit(seconds):
    """A test's own limit in place of DEFAULT_TIME_LIMIT."""
    def mark(test):
        test.time_limit = seconds
        return test
    return mark


def wait_until(predicate, timeout=10.0, what="the condition"):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(0.02)
    raise AssertionError("timed out waiting for " + what)


class BrowserCase(unittest.TestCase):
    """One Chromium and one server for the class; a fresh page for each test."""

    site_attr = "site"
    window = (800, 600)

    @classmethod
    def setUpClass(cls):
        # Class cleanups run even when setUpClass fails: the server always goes.
        cls.url = cls.enterClassContext(browser.serve(getattr(ARGS, cls.site_attr)))
        cls._scripts = []
        cls._browser = None
        cls._start_browser()
        cls.addClassCleanup(cls._stop_browser)

    @classmethod
    def _start_browser(cls):
        browser_context = browser.chromium(*cls.window)
        cls.driver = browser_context.__enter__()
        cls._browser = browser_context
        cls._window = cls.driver.current_window_handle

    @classmethod
    def _stop_browser(cls):
        if cls._browser is None:
            return
        if cls.hung:
            browser.kill(cls.driver)
        cls._browser.__exit__(None, None, None)
        cls._browser = None
        cls._scripts.clear()

    # Set when the page stopped answering: the browser can only be killed.
    hung = False

    def setUp(self):
        # A browser killed after an earlier test hung: a new one for this test.
        if self.hung:
            type(self)._stop_browser()
            type(self).hung = False
        if self._browser is None:
            type(self)._start_browser()
        limit = getattr(getattr(self, self._testMethodName), "time_limit", DEFAULT_TIME_LIMIT)

        def over(signum, frame):
            type(self).hung = True
            raise TimeLimitExceeded("%s: still running after its time limit of %d s"
                                    % (self.id(), limit))
        previous = signal.signal(signal.SIGALRM, over)
        signal.alarm(limit)

        def disarm():
            signal.alarm(0)
            signal.signal(signal.SIGALRM, previous)
        # Cleanups run after tearDown: that is under the limit too.
        self.addCleanup(disarm)

    def tearDown(self):
        if self.hung:
            return
        for identifier in self._scripts:
            self.driver.execute_cdp_cmd("Page.removeScriptToEvaluateOnNewDocument",
                                        {"identifier": identifier})
        self._scripts.clear()
        # A tab that a key opened would hide the next test's page.
        others = [h for h in self.driver.window_handles if h != self._window]
        for handle in others:
            self.driver.switch_to.window(handle)
            self.driver.close()
        if others:
            self.driver.switch_to.window(self._window)

    def before_page(self, source):
        """Runs `source` in the next pages before any script of theirs."""
        reply = self.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument",
                                            {"source": source})
        self._scripts.append(reply["identifier"])

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def load(self, record_frames=True, query="?framelog"):
        if record_frames:
            self.before_page(FRAME_RECORDER)
        self.driver.get(self.url + query)
        if record_frames:
            wait_until(lambda: self.frame_count() > 0, what="the first frame")
        else:
            wait_until(lambda: self.js("return (window.Module && Module.frameLog || []).length"),
                       what="the first frame")

    def frame_count(self):
        return self.js("return window.__frames ? window.__frames.length : 0")

    def frames(self, start=0):
        return self.js("return window.__frames.slice(arguments[0])", start)

    def wait_frames(self, n):
        target = self.frame_count() + n
        wait_until(lambda: self.frame_count() >= target, timeout=5 + n / 20,
                   what="%d more frames" % n)

    def start_game(self):
        """Space on the title screen; returns the frame index of the first round frame."""
        self.assertTrue(self.frames()[-1]["title"], "the title screen shows")
        mark = self.frame_count()
        browser.tap(self.driver, "Space")
        wait_until(lambda: any(f["vx"] for f in self.frames(mark)), what="a round's lines")
        frames = self.frames(mark)
        return mark + next(i for i, f in enumerate(frames) if f["vx"])


def intervals_of(log):
    return [b - a for a, b in zip(log, log[1:])]


def line_positions(frames):
    """(x, y) of the current lines in each frame, each None where that line is not
    on the screen; None for a frame without either."""
    positions = []
    for f in frames:
        x = f["vx"][0] if f["vx"] else None
        y = f["hy"][0] if f["hy"] else None
        positions.append(None if x is None and y is None else (x, y))
    return positions


def assert_lines_step(test, positions, what, bounces=False):
    """Every frame moves the lines by 5 and 7 px (either way, with `bounces`)."""
    steps = set()
    for a, b in zip(positions, positions[1:]):
        test.assertIsNotNone(b, "%s: a frame without lines: %s" % (what, positions))
        for axis in (0, 1):
            if a[axis] is not None and b[axis] is not None:
                step = b[axis] - a[axis]
                steps.add((axis, abs(step) if bounces else step))
    test.assertEqual(steps, {(0, 5), (1, 7)},
                     "%s: the lines move 5 and 7 px every frame: %s" % (what, positions))


class PageTest(BrowserCase):

    def test_first_title_frame_equals_the_headless_backends(self):
        self.assertTrue(ARGS.first_frame_tool and os.access(ARGS.first_frame_tool, os.X_OK),
                        "--first-frame-tool names the native first_frame tool")
        with tempfile.TemporaryDirectory() as scratch:
            ppm = os.path.join(scratch, "first.ppm")
            subprocess.run([ARGS.first_frame_tool, ppm], check=True)
            with open(ppm, "rb") as f:
                data = f.read()
        header = b"P6\n%d %d\n255\n" % (WIDTH, HEIGHT)
        self.assertTrue(data.startswith(header))
        expected = data[len(header):]
        self.assertEqual(len(expected), WIDTH * HEIGHT * 3)

        self.load()
        self.assertTrue(self.frames(0)[0]["title"], "the first frame is a title frame")
        rgba = base64.b64decode(self.js("""
            const d = window.__firstCanvas.data;
            let s = '';
            for (let i = 0; i < d.length; i += 0x8000) {
              s += String.fromCharCode.apply(null, d.subarray(i, i + 0x8000));
            }
            return btoa(s);"""))
        self.assertEqual(len(rgba), WIDTH * HEIGHT * 4)
        self.assertEqual(set(rgba[3::4]), {255}, "the canvas is opaque")
        actual = bytearray(WIDTH * HEIGHT * 3)
        for c in range(3):
            actual[c::3] = rgba[c::4]
        if bytes(actual) != expected:
            wrong = [i // 3 for i in range(len(expected)) if actual[i] != expected[i]]
            first = wrong[0]
            self.fail("%d pixels differ from the headless frame; the first at (%d, %d): %s, not %s"
                      % (len(set(wrong)), first % WIDTH, first // WIDTH,
                         tuple(actual[first * 3:first * 3 + 3]),
                         tuple(expected[first * 3:first * 3 + 3])))

    def test_title_pointer_and_focus(self):
        self.load(record_frames=False)
        self.assertEqual(self.driver.title, "KESTROVA")
        self.assertEqual(self.js("return document.activeElement.id"), "screen",
                         "the canvas has the keyboard focus")
        self.assertEqual(self.js("""return [getComputedStyle(document.getElementById('screen')).cursor,
                                            getComputedStyle(document.body).cursor]"""),
                         ["none", "none"], "no pointer over the canvas or the bars")

    def test_canvas_fills_the_window_at_4_3_sharp_and_follows_resizes(self):
        self.load(record_frames=False)
        self.assertEqual(self.js("return getComputedStyle(document.getElementById('screen'))"
                                 ".imageRendering"), "pixelated")
        self.assertEqual(self.js("return getComputedStyle(document.body).backgroundColor"),
                         "rgb(0, 0, 0)")
        # Wider than 4:3, taller than 4:3, and the same window back.
        for size in [(1200, 500), (500, 900), (800, 600)]:
            self.driver.set_window_size(*size)
            # The layout follows the resize by itself; give it a moment.
            time.sleep(0.3)
            vw, vh, left, top, w, h = self.js("""
                const r = document.getElementById('screen').getBoundingClientRect();
                return [innerWidth, innerHeight, r.left, r.top, r.width, r.height];""")
            with self.subTest(window=size, viewport=(vw, vh)):
                scale = min(vw / WIDTH, vh / HEIGHT)
                self.assertAlmostEqual(w, WIDTH * scale, delta=1)
                self.assertAlmostEqual(h, HEIGHT * scale, delta=1)
                self.assertAlmostEqual(left, (vw - w) / 2, delta=1, msg="bars left and right alike")
                self.assertAlmostEqual(top, (vh - h) / 2, delta=1, msg="bars above and below alike")

    def test_without_webassembly_or_a_canvas_the_page_says_so(self):
        cases = [
            ("WebAssembly", "delete window.WebAssembly;"),
            ("canvas", "HTMLCanvasElement.prototype.getContext = function() { return null; };"),
        ]
        for lacking, breaker in cases:
            with self.subTest(lacking=lacking):
                self.before_page(breaker)
                self.before_page("window.__puts = 0; const p = CanvasRenderingContext2D.prototype;"
                                 "const put = p.putImageData; p.putImageData = function(...a) {"
                                 " ++window.__puts; return put.apply(this, a); };")
                self.driver.get(self.url)
                text = wait_until(lambda: self.js(
                    "const m = document.getElementById('message');"
                    "return m.offsetParent !== null && m.innerText"), what="the page's message")
                self.assertIn(lacking, text)
                self.assertIn("cannot run", text)
                time.sleep(0.3)
                self.assertEqual(self.js("return window.__puts"), 0, "nothing is drawn")
                self.tearDown()


class PlayTest(BrowserCase):

    def test_space_starts_a_game_whose_lines_move_5_and_7_px_a_frame(self):
        self.load()
        first = self.start_game()
        self.wait_frames(30)
        frames = self.frames(first - 2)
        self.assertEqual(frames[0]["title"], True, "the last title frame")
        self.assertEqual((frames[1]["title"], frames[1]["vx"]), (False, []),
                         "the game's cleared first frame")
        positions = line_positions(frames[2:32])
        self.assertIn(positions[0], [(4, 6), (5, 7)], "the lines start next to (5, 7)")
        assert_lines_step(self, positions, "a round")

    def test_space_shoots(self):
        self.load()
        first = self.start_game()
        self.wait_frames(20)
        browser.tap(self.driver, "Space")
        self.wait_frames(60)
        frames = self.frames(first)
        positions = line_positions(frames)
        # The shot: the last frame with lines before the result zoom's 41
        # frames without them; then the next round, the lines going on from
        # where they stopped, or after a miss the title screen.
        shot = positions.index(None) - 1
        self.assertGreater(shot, 15)
        assert_lines_step(self, positions[:shot + 1], "before the shot")
        self.assertEqual(positions[shot + 1:shot + 42], [None] * 41,
                         "the lines stop for the result's 41 frames")
        self.assertFalse(any(f["title"] for f in frames[shot + 1:shot + 42]))
        x, y = positions[shot]
        if not frames[shot + 42]["title"]:
            self.assertEqual(positions[shot + 42], (x + 5, y + 7), "the next round goes on")

    def test_full_screen_from_the_first_key_press_and_again_after_a_tab_switch(self):
        fullscreen = "return document.fullscreenElement === document.documentElement"
        self.load()
        self.assertFalse(self.js(fullscreen))
        self.start_game()
        wait_until(lambda: self.js(fullscreen), timeout=3, what="full screen")
        # Another tab in front: the browser leaves full screen; back, the next
        # key press asks again.
        game = self.driver.current_window_handle
        self.driver.switch_to.new_window("tab")
        time.sleep(0.3)
        self.driver.close()
        self.driver.switch_to.window(game)
        self.driver.execute_cdp_cmd("Page.bringToFront", {})
        wait_until(lambda: self.js("return document.visibilityState === 'visible'"), timeout=3,
                   what="the game's tab back in front")
        # A player's key reaches a page whose window has the focus; on a busy
        # machine the focus comes back some time after the tab.
        wait_until(lambda: self.js("return document.hasFocus()"), timeout=3,
                   what="the game's page focused again")
        self.assertFalse(self.js(fullscreen), "the browser left full screen")
        browser.tap(self.driver, "KeyF", key="f", vk=70, text="f")
        wait_until(lambda: self.js(fullscreen), timeout=3, what="full screen again")
        # On a busy machine the browser may say it left full screen while the
        # page is still in front, and only then that the page went away.
        self.driver.execute_async_script(
            "var done = arguments[arguments.length - 1];"
            "document.exitFullscreen().then(function() {"
            "  setTimeout(function() {"
            "    window.dispatchEvent(new Event('blur'));"
            "    window.dispatchEvent(new Event('focus'));"
            "    done();"
            "  }, 100);"
            "});")
        self.assertFalse(self.js(fullscreen))
        browser.tap(self.driver, "KeyG", key="g", vk=71, text="g")
        wait_until(lambda: self.js(fullscreen), timeout=3,
                   what="full screen again after the browser left it just before the page went away")
        # The player leaving full screen, the page in front: no key asks again.
        self.driver.execute_async_script(
            "var done = arguments[arguments.length - 1];"
            "document.exitFullscreen().then(function() { setTimeout(done, 100); });")
        browser.tap(self.driver, "KeyH", key="h", vk=72, text="h")
        time.sleep(0.5)
        self.assertFalse(self.js(fullscreen), "full screen asked for after the player left it")

    def test_refused_full_screen_leaves_the_game_playable(self):
        cases = [("refused", "return Promise.reject(new TypeError('not allowed'));"),
                 ("throws", "throw new TypeError('not allowed');")]
        for name, body in cases:
            with self.subTest(request=name):
                self.before_page("Element.prototype.requestFullscreen = function() { %s };" % body)
                self.load()
                self.driver.get_log("browser")  # what came before the key
                first = self.start_game()
                self.wait_frames(10)
                assert_lines_step(self, line_positions(self.frames(first)), "a round in the page")
                self.assertEqual(self.js("return document.fullscreenElement"), None)
                errors = [e["message"] for e in self.driver.get_log("browser")
                          if e["level"] == "SEVERE"]
                self.assertEqual(errors, [], "the refusal is no error of the page")
                self.tearDown()

    # Counts the page's full-screen requests; with REFUSE_FIRST the first is
    # refused as Firefox refuses one on a bare modifier key.
    FULL_SCREEN_REQUESTS = """
    window.__requests = 0;
    const request = Element.prototype.requestFullscreen;
    Element.prototype.requestFullscreen = function(...a) {
      if (++window.__requests === 1 && REFUSE_FIRST) {
        return Promise.reject(new TypeError('refused'));
      }
      return request.apply(this, a);
    };
    """

    def test_a_refused_full_screen_is_asked_for_again_at_the_next_key(self):
        fullscreen = "return document.fullscreenElement === document.documentElement"
        # The first key press's request refused by the browser, or made from a
        # key event the page sent itself (no user gesture: the browser refuses).
        cases = [("refused once", "true", None),
                 ("untrusted key", "false",
                  "window.dispatchEvent(new KeyboardEvent('keydown', {code: 'KeyA', key: 'a'}))")]
        for name, refuse_first, first_key in cases:
            with self.subTest(first=name):
                self.before_page(self.FULL_SCREEN_REQUESTS.replace("REFUSE_FIRST", refuse_first))
                self.load()
                self.driver.get_log("browser")
                if first_key:
                    self.js(first_key)
                else:
                    first = self.start_game()
                wait_until(lambda: self.js("return window.__requests") >= 1, timeout=3,
                           what="the first request")
                time.sleep(0.3)
                self.assertFalse(self.js(fullscreen), "the first request was refused")
                self.assertEqual(self.js("return window.__requests"), 1)
                # The next key press asks again.
                if first_key:
                    first = self.start_game()
                else:
                    browser.tap(self.driver, "KeyF", key="f", vk=70, text="f")
                wait_until(lambda: self.js(fullscreen), timeout=3, what="full screen at the next key")
                self.assertEqual(self.js("return window.__requests"), 2)
                # The game played on in the page meanwhile.
                self.wait_frames(20)
                assert_lines_step(self, line_positions(self.frames(first))[:20], "a round")
                errors = [e["message"] for e in self.driver.get_log("browser")
                          if e["level"] == "SEVERE"]
                self.assertEqual(errors, [], "the refusal is no error of the page")
                self.tearDown()

    def test_a_bare_modifier_or_a_shortcut_never_asks_for_full_screen(self):
        fullscreen = "return document.fullscreenElement === document.documentElement"
        ctrl, alt, meta, shift = 2, 1, 4, 8
        # (code, key, virtual key code, modifiers held)
        keys = [("ShiftLeft", "Shift", 16, shift), ("ShiftRight", "Shift", 16, shift),
                ("ControlLeft", "Control", 17, ctrl), ("ControlRight", "Control", 17, ctrl),
                ("AltLeft", "Alt", 18, alt), ("AltRight", "AltGraph", 225, 0),
                ("MetaLeft", "Meta", 91, meta), ("CapsLock", "CapsLock", 20, 0),
                ("KeyA", "a", 65, ctrl), ("KeyQ", "q", 81, alt), ("KeyB", "b", 66, meta)]
        self.before_page(self.FULL_SCREEN_REQUESTS.replace("REFUSE_FIRST", "false"))
        self.load()
        for code, key, vk, modifiers in keys:
            browser.tap(self.driver, code, key=key, vk=vk, modifiers=modifiers)
        time.sleep(0.3)
        self.assertEqual(self.js("return window.__requests"), 0, "no request for these keys")
        self.assertFalse(self.js(fullscreen))
        # The first plain key asks, once.
        self.start_game()
        wait_until(lambda: self.js(fullscreen), timeout=3, what="full screen")
        self.assertEqual(self.js("return window.__requests"), 1)

    def test_escape_ends_the_program_and_the_page_says_so(self):
        for where in ["title screen", "round"]:
            with self.subTest(where=where):
                self.load()
                if where == "round":
                    self.start_game()
                    self.wait_frames(10)
                browser.tap(self.driver, "Escape")
                text = wait_until(lambda: self.js(
                    "const m = document.getElementById('message');"
                    "return m.offsetParent !== null && m.innerText"), what="the ended page")
                self.assertIn("The program has ended", text)
                self.assertIn("reload this page", text)
                self.assertEqual(self.js("return document.getElementById('screen').offsetParent"),
                                 None, "the canvas is gone")
                self.assertEqual(self.js("return document.fullscreenElement"), None,
                                 "full screen has ended")
                count = self.frame_count()
                time.sleep(0.3)
                self.assertEqual(self.frame_count(), count, "no frame after the end")
                self.tearDown()


class KeysTest(BrowserCase):

    def test_defaults_are_prevented_on_every_keydown_auto_repeat_included(self):
        # (code, key, virtual key code, text, modifiers, prevented): the keys
        # that would scroll the page, act on Escape or take the keyboard from
        # the game, and some the browser keeps (F5 would reload, F12 open the
        # developer tools: not pressed).
        shift = 8
        keys = [
            ("Space", " ", 32, " ", 0, True),
            ("Tab", "Tab", 9, "", 0, True),
            ("Tab", "Tab", 9, "", shift, True),
            ("Backspace", "Backspace", 8, "", 0, True),
            ("ArrowUp", "ArrowUp", 38, "", 0, True),
            ("ArrowDown", "ArrowDown", 40, "", 0, True),
            ("ArrowLeft", "ArrowLeft", 37, "", 0, True),
            ("ArrowRight", "ArrowRight", 39, "", 0, True),
            ("F1", "F1", 112, "", 0, True),
            ("F3", "F3", 114, "", 0, True),
            ("F7", "F7", 118, "", 0, True),
            ("KeyA", "a", 65, "a", 0, False),
            ("Digit1", "1", 49, "1", 0, False),
            ("F2", "F2", 113, "", 0, False),
            ("Enter", "Enter", 13, "\r", 0, False),
        ]
        self.load()
        self.js(KEY_RECORDER)
        for code, key, vk, text, modifiers, _ in keys:
            kw = dict(key=key, vk=vk, text=text, modifiers=modifiers)
            browser.key_event(self.driver, "down", code, **kw)
            for _ in range(3):
                browser.key_event(self.driver, "down", code, repeat=True, **kw)
            browser.key_event(self.driver, "up", code, **kw)
        # Escape's first press ends the game, and with it the page's listeners:
        # its auto-repeat first, alone, which counts for nothing.
        browser.key_event(self.driver, "down", "Escape", repeat=True)
        self.wait_frames(5)
        browser.tap(self.driver, "Escape")
        downs = [k for k in self.js("return window.__keys") if k["type"] == "keydown"]
        want = [(code, repeat, prevented) for code, _, _, _, _, prevented in keys
                for repeat in (False, True, True, True)]
        want += [("Escape", True, True), ("Escape", False, True)]
        got = [(k["code"], k["repeat"], k["prevented"]) for k in downs]
        self.assertEqual([g[:2] for g in got], [w[:2] for w in want], "the keydowns the page saw")
        wrong = ["%s%s %s" % (code, " repeat" if repeat else "",
                              "prevented" if prevented else "not prevented")
                 for (code, repeat, prevented), w in zip(got, want) if prevented != w[2]]
        self.assertEqual(wrong, [], "keydowns prevented or not where they should not be")
        self.assertEqual(self.js("return window.__away"), [],
                         "no key took the keyboard from the page or hid it")
        self.assertEqual(len(self.driver.window_handles), 1, "no key opened a tab")

    def test_held_space_with_auto_repeat_starts_one_game_only(self):
        self.load()
        mark = self.frame_count()
        browser.key_event(self.driver, "down", "Space")
        for _ in range(40):  # about a second of auto-repeat
            time.sleep(0.025)
            browser.key_event(self.driver, "down", "Space", repeat=True)
        browser.key_event(self.driver, "up", "Space")
        self.wait_frames(10)
        frames = self.frames(mark)
        first = next(i for i, f in enumerate(frames) if f["vx"])
        self.assertFalse(any(f["title"] for f in frames[first:]), "the game goes on")
        positions = line_positions(frames[first:])
        self.assertGreater(len(positions), 60)
        assert_lines_step(self, positions, "one round all the time the key was held", bounces=True)

    def test_a_focus_change_forgets_a_press(self):
        # The change comes right after the key went down, before the game's
        # next poll: the press must be gone when it polls.
        for target, event in [("window", "blur"), ("window", "focus"),
                              ("document", "visibilitychange")]:
            with self.subTest(event=event):
                self.load()
                self.js("window.__once = true; window.addEventListener('keydown', () => {"
                        " if (window.__once) { window.__once = false;"
                        " %s.dispatchEvent(new Event('%s')); } });" % (target, event))
                mark = self.frame_count()
                browser.tap(self.driver, "Space")
                self.wait_frames(20)
                self.assertTrue(all(f["title"] for f in self.frames(mark)),
                                "Space before the %s did not start a game" % event)
                # The next press does.
                self.start_game()
                self.tearDown()


class PaceTest(BrowserCase):

    def frame_log(self):
        return self.js("return Module.frameLog")

    @time_limit(60)
    def test_600_frames_in_10_seconds_of_a_round(self):
        self.load(record_frames=False)
        browser.tap(self.driver, "Space")
        time.sleep(0.5)
        start = len(self.frame_log())
        time.sleep(10.5)
        log = self.frame_log()[start:]
        t0 = log[0]
        frames = sum(1 for t in log if t - t0 < 10000.0)
        intervals = intervals_of(log)
        self.assertLessEqual(abs(frames - 600), 2,
                             "%d frames in 10 s; interval median %.3f ms, max %.3f ms"
                             % (frames, statistics.median(intervals), max(intervals)))

    def test_the_pace_does_not_follow_the_displays_refresh(self):
        # Animation frames at 144 Hz, and none at all (a tab out of sight).
        cases = [("144 Hz", "window.requestAnimationFrame = function(f) {"
                            " return setTimeout(() => f(performance.now()), 1000 / 144); };"),
                 ("never", "window.requestAnimationFrame = function(f) { return 1; };")]
        for name, animation in cases:
            with self.subTest(animation_frames=name):
                self.before_page(animation)
                self.load(record_frames=False)
                start = len(self.frame_log())
                time.sleep(2.2)
                log = self.frame_log()[start:]
                frames = sum(1 for t in log if t - log[0] < 2000.0)
                self.assertLessEqual(abs(frames - 120), 2, "%d frames in 2 s; intervals %s"
                                     % (frames, [round(i, 1) for i in intervals_of(log)]))
                self.tearDown()

    def test_a_late_frame_restarts_the_pace_without_catching_up(self):
        self.load(record_frames=False)
        browser.tap(self.driver, "Space")
        time.sleep(0.5)
        # The page's thread held for 300 ms, as by a slow frame or a busy tab.
        self.js("const t = performance.now(); while (performance.now() - t < 300) {}")
        time.sleep(1.5)
        log = self.frame_log()
        intervals = intervals_of(log)
        stall = max(range(len(intervals)), key=lambda i: intervals[i])
        self.assertGreaterEqual(intervals[stall], 290.0)
        after = log[stall + 1:]
        self.assertGreater(len(after), 70)
        # The pace starts again from the late frame itself: the next frame
        # comes a whole frame after it, never at once, and the frames keep
        # 1/60 s apart from there: no burst of frames making up for it.
        self.assertTrue(15.0 < intervals[stall + 1] < 20.0,
                        "the frame after the late one takes a whole frame: %s"
                        % [round(i, 1) for i in intervals[stall:stall + 12]])
        short = [round(i, 1) for i in intervals[stall + 1:stall + 63] if i < 12.0]
        self.assertEqual(short, [], "frames after the stall come at the pace: %s"
                         % [round(i, 1) for i in intervals[stall:stall + 12]])
        in_second = sum(1 for t in after if t - after[0] < 1000.0)
        self.assertLessEqual(abs(in_second - 60), 1, "%d frames in the second after" % in_second)


# Installed before the page's scripts: requestAnimationFrame as a display of
# HERTZ Hz would run it (0: a display that gives none; 'browser': the
# browser's own animation frames, only watched), ticks on timers at
# exact times, the callbacks given each tick's ideal timestamp; a tick whose
# time has passed by more than a period is skipped, as a display skips them.
# STOP_AFTER ms after the page started (0: never) the ticks stop, as in a tab
# put out of sight. Every putImageData is recorded with the tick it was drawn
# in (-1: outside any), and each tick with its time.
ANIMATION_FRAMES = r"""
(() => {
  const hertz = HERTZ, stopAfter = STOP_AFTER, period = 1000 / (hertz || 1);
  const waiting = [];
  const ticks = window.__ticks = [];
  const puts = window.__puts = [];
  let current = -1;
  const own = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = function(callback) { waiting.push(callback); return waiting.length; };
  window.cancelAnimationFrame = function() {};
  if (hertz === 'browser') {
    window.requestAnimationFrame = callback => own(time => {
      if (ticks[ticks.length - 1] !== time) ticks.push(time);
      current = ticks.length - 1;
      callback(time);
      current = -1;
    });
  }
  const t0 = performance.now();
  let k = 0;
  const tick = () => {
    const now = performance.now();
    if (stopAfter && now - t0 > stopAfter) return;
    k = Math.max(k, Math.floor((now - t0) / period));
    const time = t0 + k * period;
    ++k;
    current = ticks.length;
    ticks.push(time);
    for (const callback of waiting.splice(0)) callback(time);
    current = -1;
    setTimeout(tick, Math.max(0, t0 + k * period - performance.now()));
  };
  if (typeof hertz === 'number' && hertz) setTimeout(tick, period);
  const p = CanvasRenderingContext2D.prototype, put = p.putImageData;
  p.putImageData = function(...a) { put.apply(this, a); puts.push([performance.now(), current]); };
})();
"""


class DisplayPaceTest(BrowserCase):
    """The page's animation frames as the display's refresh."""

    def run_display(self, hertz, seconds, stop_after=0):
        """Loads the page under a display of `hertz`; after 1.5 s for the pace
        to find it, returns the ticks and the puts of the next `seconds`."""
        self.before_page(ANIMATION_FRAMES.replace("STOP_AFTER", str(stop_after))
                         .replace("HERTZ", repr(hertz)))
        self.load(record_frames=False)
        time.sleep(1.5)
        first_tick, first_put = self.js("return [__ticks.length, __puts.length]")
        time.sleep(seconds + 0.2)
        ticks, puts = self.js("return [__ticks, __puts]")
        start = puts[first_put][0]
        puts = [p for p in puts[first_put:] if p[0] - start < seconds * 1000.0]
        return ticks, first_tick, puts

    @time_limit(60)
    def test_one_frame_per_animation_frame_at_the_games_rate(self):
        # The stand-in's rates, and headless Chromium's own animation frames (60 Hz).
        for hertz in (59.94, 60.0, "browser"):
            with self.subTest(hertz=hertz):
                ticks, first_tick, puts = self.run_display(hertz, 2.0)
                last_tick = max(p[1] for p in puts)
                drawn = [0] * len(ticks)
                for _, t in puts:
                    if t >= 0:
                        drawn[t] += 1
                outside = sum(1 for _, t in puts if t < 0)
                # Every frame drawn inside an animation frame, each animation
                # frame drawing one: a very busy machine may miss one or two.
                per_tick = drawn[max(first_tick, puts[0][1]):last_tick + 1]
                self.assertLessEqual(outside, 2, "%d of %d frames drawn outside an animation"
                                     " frame" % (outside, len(puts)))
                self.assertEqual([n for n in per_tick if n > 1], [],
                                 "an animation frame drew two frames")
                self.assertLessEqual(per_tick.count(0), 2, "animation frames without a frame:"
                                     " %d of %d" % (per_tick.count(0), len(per_tick)))
                self.assertGreaterEqual(len(per_tick), 2 * (60 if hertz == "browser" else hertz) - 3)
                self.tearDown()

    @time_limit(60)
    def test_faster_animation_frames_or_none_keep_60_frames_a_second(self):
        for hertz in (144.0, 0):
            with self.subTest(hertz=hertz):
                ticks, _, puts = self.run_display(hertz, 2.0)
                self.assertLessEqual(abs(len(puts) - 120), 2, "%d frames in 2 s" % len(puts))
                drawn = [t for _, t in puts if t >= 0]
                self.assertEqual(len(drawn), len(set(drawn)), "an animation frame drew two frames")
                self.tearDown()

    @time_limit(60)
    def test_animation_frames_that_stop_leave_the_game_on_its_deadlines(self):
        # 60 Hz for the first 2 s, then none: the wait that was for the next
        # animation frame must not hang, and the frames go on at 60 a second.
        ticks, _, puts = self.run_display(60.0, 2.5, stop_after=2000)
        self.assertLess(ticks[-1], puts[0][0] + 1000, "the animation frames stopped meanwhile")
        times = [t for t, _ in puts]
        gaps = intervals_of(times)
        self.assertLess(max(gaps), 60.0, "the longest gap between frames, ms")
        after = [t for t in times if t > ticks[-1] + 100]
        in_second = sum(1 for t in after if t - after[0] < 1000.0)
        self.assertLessEqual(abs(in_second - 60), 2, "%d frames in a second after" % in_second)


class SlowPageTest(BrowserCase):

    # A page that never yields hangs every call into it: fail, not wait.
    @time_limit(20)
    def test_a_page_too_slow_for_the_pace_still_shows_frames_and_takes_keys(self):
        # Every frame late, its drawing on the canvas taking 25 ms: each must
        # still give the page its turn to show the canvas and run its events.
        self.before_page("const p = CanvasRenderingContext2D.prototype, put = p.putImageData;"
                         "p.putImageData = function(...a) { put.apply(this, a);"
                         " const t = performance.now(); while (performance.now() - t < 25) {} };")
        self.load(record_frames=False)
        browser.tap(self.driver, "Space")
        time.sleep(1.0)
        log = self.js("return Module.frameLog")[-30:]
        self.assertGreater(statistics.median(intervals_of(log)), 20.0, "frames are late")
        browser.tap(self.driver, "Escape")
        wait_until(lambda: self.js("return document.body.classList.contains('stopped')"),
                   timeout=5, what="the ended page")


class ProbeTest(BrowserCase):

    site_attr = "probe_site"

    def counts(self):
        title = self.driver.title
        self.assertTrue(title.startswith("keys"), title)
        return dict(tuple(int(n) for n in item.split(":"))
                    for item in title.split()[1:] if ":" in item)

    def test_dom_keys_reach_the_key_set(self):
        self.load(record_frames=False)
        shift = 8
        # (code, key, virtual key code, text, modifiers) -> the key set's code or None.
        cases = [
            (("Space", " ", 32, " ", 0), 32),
            (("Escape", "Escape", 27, "", 0), 27),
            (("Enter", "Enter", 13, "\r", 0), 13),
            (("Backspace", "Backspace", 8, "", 0), 8),
            (("Tab", "Tab", 9, "", 0), 9),
            (("KeyA", "a", 65, "a", 0), 65),
            (("KeyZ", "Z", 90, "Z", shift), 90),
            (("Digit1", "!", 49, "!", shift), 49),
            (("ArrowLeft", "ArrowLeft", 37, "", 0), 130),
            (("ArrowDown", "ArrowDown", 40, "", 0), 129),
            (("F1", "F1", 112, "", 0), 132),
            (("F12", "F12", 123, "", 0), 143),
            (("Numpad1", "1", 97, "1", 0), None),
            (("ShiftLeft", "Shift", 16, "", 0), None),
            (("Minus", "-", 189, "-", 0), None),
        ]
        for (code, key, vk, text, modifiers), want in cases:
            with self.subTest(code=code, key=key):
                before = self.counts()
                browser.tap(self.driver, code, key=key, vk=vk, text=text, modifiers=modifiers)
                if want is None:
                    time.sleep(0.1)  # six frames' polls
                else:
                    wait_until(lambda: self.counts() != before, timeout=2, what="a count")
                after = self.counts()
                added = {k: n - before.get(k, 0) for k, n in after.items() if n != before.get(k, 0)}
                self.assertEqual(added, {want: 1} if want is not None else {})

    def test_repeats_add_nothing(self):
        self.load(record_frames=False)
        browser.key_event(self.driver, "down", "KeyB", key="b", vk=66, text="b")
        for _ in range(5):
            browser.key_event(self.driver, "down", "KeyB", key="b", vk=66, text="b", repeat=True)
        browser.key_event(self.driver, "up", "KeyB", key="b", vk=66)
        browser.tap(self.driver, "KeyB", key="b", vk=66, text="b")
        time.sleep(0.3)
        self.assertEqual(self.counts(), {66: 2})

    def test_discard_keys_forgets_events_not_yet_polled(self):
        self.load(record_frames=False)
        browser.tap(self.driver, "F9", vk=120)
        wait_until(lambda: self.driver.title.endswith("waiting"), timeout=3, what="the wait")
        browser.tap(self.driver, "Space")
        wait_until(lambda: self.driver.title.endswith("discarded"), timeout=3, what="the discard")
        browser.tap(self.driver, "KeyC", key="c", vk=67, text="c")
        wait_until(lambda: 67 in self.counts(), timeout=3, what="the next key")
        self.assertEqual(self.counts(), {140: 1, 67: 1}, "Space pressed before the discard is gone")


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--site", required=True)
    parser.add_argument("--probe-site", required=True)
    parser.add_argument("--first-frame-tool", default="")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
