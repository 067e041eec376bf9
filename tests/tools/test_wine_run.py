"""Tests of scripts/wine-run's one retry: only a run that wine itself lost (its client's "wine
client error:") is made again; the program's own failures and output pass through as they are.
A stand-in `wine` on PATH plays each case's attempts."""
import os
import shutil
import stat
import subprocess
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
WINE_RUN = os.path.join(ROOT, "scripts", "wine-run")

# Each attempt the stand-in makes, in turn: (exit code, stderr line or "").
LOST = (1, "wine client error:0: recvmsg: Connection reset by peer")
FAKE_WINE = """#!/bin/bash
n=$(cat "$COUNT" 2>/dev/null || echo 0); echo $((n+1)) > "$COUNT"
line=$(sed -n "$((n+1))p" "$PLAN")
code=${line%%|*}; err=${line#*|}
echo "stdout of attempt $((n+1)): $*"
[ -n "$err" ] && echo "$err" >&2
exit "$code"
"""


class WineRunRetryTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="vennari-wine-run-")
        wine = os.path.join(self.dir, "wine")
        with open(wine, "w") as f:
            f.write(FAKE_WINE)
        os.chmod(wine, os.stat(wine).st_mode | stat.S_IXUSR)

    def tearDown(self):
        shutil.rmtree(self.dir)

    def run_with(self, attempts):
        plan = os.path.join(self.dir, "plan")
        count = os.path.join(self.dir, "count")
        with open(plan, "w") as f:
            f.writelines(f"{code}|{err}\n" for code, err in attempts)
        if os.path.exists(count):
            os.remove(count)
        env = dict(os.environ, PATH=self.dir + os.pathsep + os.environ["PATH"], PLAN=plan,
                   COUNT=count, WINEPREFIX=os.path.join(self.dir, "prefix"))
        done = subprocess.run([WINE_RUN, "test.exe", "--flag"], capture_output=True, text=True,
                              env=env, timeout=30)
        with open(count) as f:
            return done, int(f.read())

    def test_cases(self):
        cases = [
            # name, attempts, expected exit code, expected attempts made
            ("passes", [(0, "")], 0, 1),
            ("the program fails", [(3, "assertion failed")], 3, 1),
            ("fails with a line that only mentions wine", [(2, "not a wine client error: x")], 2, 1),
            ("wine loses its server once", [LOST, (0, "")], 0, 2),
            ("wine loses it, then the program fails", [LOST, (4, "")], 4, 2),
            ("wine loses it twice", [LOST, LOST], 1, 2),
        ]
        for name, attempts, code, made in cases:
            with self.subTest(name):
                done, count = self.run_with(attempts)
                self.assertEqual(done.returncode, code, done.stderr)
                self.assertEqual(count, made)
                # The program's arguments and output reach the caller unchanged, stderr too.
                self.assertIn("stdout of attempt 1: test.exe --flag", done.stdout)
                for _, err in attempts[:made]:
                    self.assertIn(err, done.stderr)


if __name__ == "__main__":
    unittest.main()
