#!/usr/bin/python3
"""Measures the browser edition in headless Chromium on 127.0.0.1.

  tools/web_perf.py [--site build-web/site] [--runs 5] [--seconds 10]

Prints:
  - sizes: index.js and index.wasm, as built and gzipped (gzip -9);
  - first frame: from the start of the navigation (performance.timeOrigin) to
    the first title frame put on the canvas, and to the animation frame that
    shows it, each in a browser of its own with an empty cache;
  - pace: frames in SECONDS of a round, from the page's own frame log (?framelog);
  - CPU: user + system time of every process of a Chromium playing a round,
    and of another Chromium beside it, at the same time, showing a bare page
    that only puts a still 640x480 picture on a canvas 60 times a second;
    both as a share of one core, and their ratio.
Needs Debian's chromium, chromium-driver and python3-selenium.
"""
import argparse
import gzip
import os
import shutil
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))
import browser  # noqa: E402

# The baseline: the page's layout, a still picture, the same pace on timers.
BARE_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>bare</title><style>
html, body { margin: 0; height: 100%; background: #000; overflow: hidden; }
body { display: flex; align-items: center; justify-content: center; }
#screen { display: block; width: min(100vw, calc(100vh * 4 / 3));
          height: min(100vh, calc(100vw * 3 / 4)); image-rendering: pixelated; }
</style></head><body><canvas id="screen" width="640" height="480"></canvas><script>
const context = document.getElementById('screen').getContext('2d', {alpha: false});
const image = context.createImageData(640, 480);
for (let i = 0; i < image.data.length; i += 4) {
  const p = i / 4, x = p % 640, y = (p - x) / 640;
  image.data[i] = x * 255 / 639; image.data[i + 1] = y * 255 / 479; image.data[i + 2] = 96;
  image.data[i + 3] = 255;
}
window.frameLog = [];
const period = 1000 / 60;
let base = performance.now(), frames = 0;
function frame() {
  context.putImageData(image, 0, 0);
  frameLog.push(performance.now());
  const now = performance.now();
  let due = base + ++frames * period;
  if (due <= now) { base = now; frames = 0; due = now; }
  setTimeout(frame, due - now);
}
frame();
</script></body></html>
"""

# performance.now() of the first putImageData, and of the animation frame after it.
FIRST_FRAME_PROBE = """
(() => {
  const proto = CanvasRenderingContext2D.prototype, put = proto.putImageData;
  window.__firstPut = null; window.__firstShown = null;
  proto.putImageData = function(...args) {
    put.apply(this, args);
    if (window.__firstPut === null) {
      window.__firstPut = performance.now();
      requestAnimationFrame(t => { window.__firstShown = performance.now(); });
    }
  };
})();
"""


def gzip_size(path):
    with open(path, "rb") as f:
        return len(gzip.compress(f.read(), compresslevel=9))


def cpu_ticks(pid, renderer_only=False):
    total = 0
    for p in browser.descendants(pid):
        try:
            if renderer_only:
                with open("/proc/%d/cmdline" % p, "rb") as f:
                    if b"--type=renderer" not in f.read():
                        continue
            with open("/proc/%d/stat" % p) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])  # utime, stime
        except OSError:
            pass
    return total


def browser_pid(driver):
    return driver.service.process.pid  # chromedriver; Chromium runs below it


def intervals(log):
    return [b - a for a, b in zip(log, log[1:])]


def percentile(values, q):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(q * len(ordered)))]


def measure_first_frame(url, runs):
    put, shown = [], []
    for _ in range(runs):
        with browser.chromium() as driver:
            driver.execute_cdp_cmd("Network.setCacheDisabled", {"cacheDisabled": True})
            driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument",
                                   {"source": FIRST_FRAME_PROBE})
            driver.get(url)
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline:
                times = driver.execute_script("return [window.__firstPut, window.__firstShown]")
                if times[1] is not None:
                    break
                time.sleep(0.02)
            put.append(times[0])
            shown.append(times[1])
    return put, shown


def measure_round(game_url, bare_url, seconds):
    """One round and the bare page side by side; returns both pages' figures."""
    tick = os.sysconf("SC_CLK_TCK")
    with browser.chromium() as game, browser.chromium() as bare:
        game.get(game_url + "?framelog")
        bare.get(bare_url)
        time.sleep(1.0)
        browser.tap(game, "Space")
        time.sleep(1.0)
        pids = {"game": browser_pid(game), "bare": browser_pid(bare)}
        logs = {"game": lambda: game.execute_script("return Module.frameLog.length"),
                "bare": lambda: bare.execute_script("return frameLog.length")}
        start = {k: (cpu_ticks(p), cpu_ticks(p, True), logs[k]()) for k, p in pids.items()}
        t0 = time.monotonic()
        time.sleep(seconds)
        end = {k: (cpu_ticks(p), cpu_ticks(p, True)) for k, p in pids.items()}
        elapsed = time.monotonic() - t0
        game_log = game.execute_script("return Module.frameLog")[start["game"][2]:]
        bare_log = bare.execute_script("return frameLog")[start["bare"][2]:]
    result = {}
    for name, log in (("game", game_log), ("bare", bare_log)):
        t_first = log[0]
        frames = sum(1 for t in log if t - t_first < seconds * 1000.0)
        iv = intervals(log)
        result[name] = {
            "frames": frames,
            "median": statistics.median(iv),
            "p99": percentile(iv, 0.99),
            "cpu": (end[name][0] - start[name][0]) / tick / elapsed * 100.0,
            "renderer": (end[name][1] - start[name][1]) / tick / elapsed * 100.0,
        }
    return result


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--site", default=os.path.join(root, "build-web", "site"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--seconds", type=float, default=10.0)
    args = parser.parse_args()

    js = os.path.join(args.site, "index.js")
    wasm = os.path.join(args.site, "index.wasm")
    sizes = {name: (os.path.getsize(p), gzip_size(p)) for name, p in (("js", js), ("wasm", wasm))}
    print("size: index.js %.1f KB (%.1f KB gzipped), index.wasm %.1f KB (%.1f KB gzipped);"
          " together %.1f KB gzipped"
          % (sizes["js"][0] / 1024, sizes["js"][1] / 1024, sizes["wasm"][0] / 1024,
             sizes["wasm"][1] / 1024, (sizes["js"][1] + sizes["wasm"][1]) / 1024))

    with tempfile.TemporaryDirectory(prefix="kestrova-web-perf-") as scratch:
        shutil.copytree(args.site, os.path.join(scratch, "game"))
        with open(os.path.join(scratch, "bare.html"), "w") as f:
            f.write(BARE_PAGE)
        with browser.serve(scratch) as url:
            put, shown = measure_first_frame(url + "game/", args.runs)
            print("first title frame after navigation start, %d cold loads: put on the canvas"
                  " median %.0f ms (%.0f-%.0f), shown median %.0f ms (%.0f-%.0f)"
                  % (args.runs, statistics.median(put), min(put), max(put),
                     statistics.median(shown), min(shown), max(shown)))
            ratios = []
            for run in range(args.runs):
                r = measure_round(url + "game/", url + "bare.html", args.seconds)
                ratio = r["game"]["cpu"] / r["bare"]["cpu"]
                ratios.append(ratio)
                for name in ("game", "bare"):
                    f = r[name]
                    print("run %d %s: %d frames in %g s, interval median %.2f ms, p99 %.2f ms,"
                          " CPU %.1f %% of a core (renderer %.1f %%)"
                          % (run + 1, name, f["frames"], args.seconds, f["median"], f["p99"],
                             f["cpu"], f["renderer"]))
                print("run %d CPU ratio game / bare page: %.2f" % (run + 1, ratio))
            print("CPU ratio over %d runs: median %.2f (%.2f-%.2f)"
                  % (args.runs, statistics.median(ratios), min(ratios), max(ratios)))


if __name__ == "__main__":
    main()
