#!/usr/bin/python3
"""The browser tests when the browser cannot start: they fail at once, with the
browser's own reason, and leave nothing running.

  start_test.py --site DIR --probe-site DIR

Runs browser_test.py's PageTest with a stand-in for Chromium (KESTROVA_CHROMIUM).
"""
import argparse
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import browser  # noqa: E402

ARGS = None
# What Debian's Chromium says as a user without a usable sandbox, and exits.
NO_SANDBOX = ("[1:1:1224/103553.337355:ERROR:content/browser/zygote_host/zygote_host_impl_linux.cc:130]"
              " No usable sandbox! If this is a Debian system, please install the chromium-sandbox"
              " package to solve this problem.")


class BrowserStartTest(unittest.TestCase):

    def run_suite(self, stand_in_body):
        """browser_test.py PageTest with a stand-in browser; (status, output, seconds, live)
        where live lists the stand-in's processes still running afterwards."""
        with tempfile.TemporaryDirectory(prefix="kestrova-start-test-") as scratch:
            stand_in = os.path.join(scratch, "chromium")
            with open(stand_in, "w") as f:
                f.write("#!/bin/bash\necho $$ >> %s/pids\n%s\n" % (scratch, stand_in_body))
            os.chmod(stand_in, 0o755)
            env = dict(os.environ, KESTROVA_CHROMIUM=stand_in)
            start = time.monotonic()
            # A session of its own: a suite that hangs goes with its driver and browser.
            suite = subprocess.Popen(
                [sys.executable, os.path.join(HERE, "browser_test.py"), "--site", ARGS.site,
                 "--probe-site", ARGS.probe_site, "PageTest"],
                env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                stderr=subprocess.STDOUT, start_new_session=True)
            try:
                output, _ = suite.communicate(timeout=60)
            except subprocess.TimeoutExpired:
                os.killpg(suite.pid, signal.SIGKILL)
                output, _ = suite.communicate()
                self.fail("the suite still ran after 60 s: %s" % output.decode(errors="replace"))
            seconds = time.monotonic() - start
            time.sleep(0.2)  # the orphans' reaping
            live = []
            with open(os.path.join(scratch, "pids")) as f:
                for pid in f.read().split():
                    try:
                        with open("/proc/%s/cmdline" % pid, "rb") as cmdline:
                            if b"kestrova-stand-in" in cmdline.read():
                                live.append(int(pid))
                    except OSError:
                        pass
            return suite.returncode, output.decode(errors="replace"), seconds, live

    def test_a_browser_that_exits_fails_the_suite_at_once_with_its_reason(self):
        status, output, seconds, _ = self.run_suite("echo '%s' >&2\nexit 1" % NO_SANDBOX)
        self.assertNotEqual(status, 0, output)
        self.assertLess(seconds, 15.0, output)
        self.assertIn("does not start", output)
        self.assertIn("No usable sandbox!", output, "the browser's own words")
        self.assertIn("exit status 1", output)

    def test_a_browser_that_never_answers_fails_the_suite_after_its_start_limit(self):
        # Chromium that never opens its DevTools port: only the limits end it.
        status, output, seconds, live = self.run_suite(
            "echo 'starting, and stuck' >&2\nexec -a kestrova-stand-in sleep 600")
        self.assertNotEqual(status, 0, output)
        self.assertLess(seconds, browser.START_LIMIT + browser.PROBE_LIMIT + 10.0, output)
        self.assertIn("no answer within %.0f s" % browser.START_LIMIT, output)
        self.assertIn("no page within %.0f s" % browser.PROBE_LIMIT, output)
        self.assertIn("starting, and stuck", output)
        self.assertEqual(live, [], "the stand-in's processes are all gone")


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--site", required=True)
    parser.add_argument("--probe-site", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
