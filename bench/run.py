#!/usr/bin/env python3
"""Times x01check --json on generated filings next to two references on the same files: wc -l (reading the
bytes) and reference.py (a straightforward Python pre-check and field split). Prints a Markdown table.

usage: bench/run.py [--x01check PATH] [--old PATH] [--sizes 1000,100000,1000000] [--repeat 3] [--core 0]

x01check is also timed pinned to one core (taskset), with its rate in MB/s. With --old, another build of
x01check is timed the same way right after each run of this one, so that both meet the same load on a shared
machine.
"""
import argparse
import os
import platform
import re
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def measure(cmd, repeat, env=None):
    """Best wall time of `repeat` runs, with that run's user time and peak memory from /usr/bin/time -v. The wall
    time is taken here with a microsecond clock (time -v rounds to 10 ms), less the cost of starting time itself."""
    best = None
    for _ in range(repeat):
        with tempfile.NamedTemporaryFile(mode="r", suffix=".time") as log:
            start = time.perf_counter()
            subprocess.run(["/usr/bin/time", "-v", "-o", log.name] + cmd,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False, env=env)
            seconds = max(0.0, time.perf_counter() - start - TIME_OVERHEAD)
            text = log.read()
        user = float(re.search(r"User time \(seconds\): (\S+)", text).group(1))
        peak_kb = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", text).group(1))
        if best is None or seconds < best[0]:
            best = (seconds, user, peak_kb / 1024.0)
    return best


def time_overhead():
    """What /usr/bin/time and starting a process cost, from the fastest of a few runs of `true`."""
    runs = []
    for _ in range(5):
        start = time.perf_counter()
        subprocess.run(["/usr/bin/time", "-o", os.devnull, "true"], check=False)
        runs.append(time.perf_counter() - start)
    return min(runs)


TIME_OVERHEAD = 0.0


def ensure_file(kind, lines):
    folder = os.path.join(HERE, "data", "%s-%d" % (kind, lines))
    path = os.path.join(folder, "12345675.X01")
    if not os.path.exists(path):
        os.makedirs(folder, exist_ok=True)
        subprocess.run([sys.executable, os.path.join(HERE, "gen_filing.py"), "--" + kind, "--lines", str(lines),
                        "--outdir", folder], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return path


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--x01check", default=os.path.join(ROOT, "build", "src", "tools", "x01check", "x01check"))
    parser.add_argument("--sizes", default="1000,100000,1000000")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--old", help="another x01check to time next to this one")
    parser.add_argument("--core", default="0", help="the core for the one-core rows")
    args = parser.parse_args()
    global TIME_OVERHEAD
    TIME_OVERHEAD = time_overhead()

    print("Machine: %s, %d cores, %s" % (platform.processor() or platform.machine(), os.cpu_count(),
                                         platform.platform()))
    print()
    print("| file | MB | tool | wall s | user s | peak MB |")
    print("|---|---:|---|---:|---:|---:|")
    ratios = []
    for lines in [int(n) for n in args.sizes.split(",")]:
        for kind in ("valid", "faulty"):
            path = ensure_file(kind, lines)
            size_mb = os.path.getsize(path) / 1e6
            tools = [("wc -l", ["wc", "-l", path], args.repeat),
                     ("reference.py", [sys.executable, os.path.join(HERE, "reference.py"), "--keep", path],
                      args.repeat if lines <= 100000 else 1),
                     ("x01check --json", [args.x01check, "--json", path], args.repeat)]
            one_core = ["taskset", "-c", args.core]
            tools.append(("x01check --json, one core", one_core + [args.x01check, "--json", path], args.repeat))
            if args.old:
                tools.insert(3, ("old x01check --json", [args.old, "--json", path], args.repeat))
                tools.append(("old x01check --json, one core", one_core + [args.old, "--json", path], args.repeat))
            walls = {}
            for name, cmd, repeat in tools:
                wall, user, peak = measure(cmd, repeat)
                walls[name] = wall
                rate = " (%.0f MB/s)" % (size_mb / max(wall, 1e-3)) if "one core" in name else ""
                print("| %s %d | %.1f | %s%s | %.3f | %.3f | %.0f |" % (kind, lines, size_mb, name, rate, wall, user,
                                                                      peak))
            ratios.append("%s %d: x01check = %.1f x wc -l; reference.py = %.1f x x01check" % (
                kind, lines, walls["x01check --json"] / max(walls["wc -l"], 1e-3),
                walls["reference.py"] / max(walls["x01check --json"], 1e-3)))
            sys.stdout.flush()
    print()
    for line in ratios:
        print("- " + line)

    # The desktop program's start to its main window, and the three PDFs of a typical file, from a staged tree.
    with tempfile.TemporaryDirectory() as stage:
        subprocess.run(["cmake", "--install", os.path.join(ROOT, "build"), "--prefix", os.path.join(stage, "Zelmar")],
                       check=True, stdout=subprocess.DEVNULL)
        bin_dir = os.path.join(stage, "Zelmar", "ZAD", "BIN")
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", X01_EXIT_WHEN_SHOWN="1")
        startup = measure([os.path.join(bin_dir, "Quarnel"), "VorlaneSuccess"], args.repeat, env)
        sample = os.path.join(ROOT, "samples", "12345675.X01")
        out = os.path.join(stage, "out")
        pdfs = measure([os.path.join(bin_dir, "x01check"), "--label", "--note", "--all", "--out", out, sample],
                           args.repeat)
        print()
        print("| task | wall s | user s | peak MB |")
        print("|---|---:|---:|---:|")
        print("| desktop program start to main window (offscreen) | %.3f | %.3f | %.0f |" % startup)
        print("| label + delivery note + combined PDF (x01check) | %.3f | %.3f | %.0f |" % pdfs)


if __name__ == "__main__":
    main()
