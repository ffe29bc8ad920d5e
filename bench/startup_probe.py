"""Starts orlune a few times and measures start-to-tray time and resident memory."""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

TRAY_LINE = "[MenuBar] ✅ Status item shown in the tray"
SETTLE_S = 1.0      # memory is read this long after the tray icon appeared
TIMEOUT_S = 15.0


def rss_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return float("nan")


def one_run(binary):
    with tempfile.TemporaryDirectory() as root:
        conf = os.path.join(root, "config", "ORLUNE")
        os.makedirs(conf)
        with open(os.path.join(conf, "defaults.json"), "w") as f:
            # Onboarding done for any version, so the tray comes up directly.
            json.dump({"hasCompletedOnboarding": True, "lastOnboardingVersion": "999999"}, f)
        env = dict(os.environ, XDG_DATA_HOME=os.path.join(root, "data"),
                   XDG_CONFIG_HOME=os.path.join(root, "config"),
                   ORLUNE_INSTANCE_KEY=f"orlune-bench-{os.getpid()}")
        start = time.monotonic()
        p = subprocess.Popen([binary], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        tray = None
        try:
            for line in p.stdout:
                if TRAY_LINE in line:
                    tray = time.monotonic() - start
                    break
                if time.monotonic() - start > TIMEOUT_S:
                    break
            if tray is None:
                return None, None
            time.sleep(SETTLE_S)
            return tray, rss_mb(p.pid)
        finally:
            p.terminate()
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                p.kill()


def main():
    binary, runs = sys.argv[1], int(sys.argv[2])
    times, mems = [], []
    for i in range(runs):
        t, m = one_run(binary)
        if t is None:
            print(f"run {i + 1}: the tray icon did not appear within {TIMEOUT_S} s")
            continue
        times.append(t)
        mems.append(m)
        print(f"run {i + 1}: start to tray {t * 1000:.0f} ms, resident {m:.1f} MB")
    if times:
        print(f"median: start to tray {statistics.median(times) * 1000:.0f} ms (target < 500 ms), "
              f"resident {statistics.median(mems):.1f} MB (target < 80 MB)")
    return 0 if times else 1


if __name__ == "__main__":
    sys.exit(main())
