#!/usr/bin/env python3
"""Times x01check --json on generated filings next to two references on the same files: wc -l (reading the
bytes) and reference.py (a straightforward Python pre-check and field split). Prints a Markdown table.

x01check is also timed pinned to one core (taskset), with its rate in MB/s. With --old, another build of
x01check is timed the same way right after each run of this one, so that both meet the same load on a shared
machine. The valid filing is also timed in the AES and the legacy envelope (made with x01dat), as ratios to the
plain file.

Then the desktop program's start, the three PDFs of a typical file, and the error list PDF of a list of about
500 000 lines (bench/errlist_pdf, apart from the verification that made the list). Then a folder of many typical
filings (--many, 2 000 by default) verified one process per file, in one process one file at a time (-j 1), and
with the files spread over the cores (the default -j): files per second.

usage: bench/run.py [--x01check PATH] [--old PATH] [--sizes 1000,100000,1000000 (empty: none)] [--repeat 3]
                    [--core 0] [--no-errlist] [--many 2000 (0: none)]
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


def ensure_error_list(x01check):
    """An error list of about 500 000 lines: the saved list (code page 950) of a 1 000 000-line filing with
    nearly every other detail row spoilt."""
    folder = os.path.join(HERE, "data", "errlist-500k")
    listing = os.path.join(folder, "list.txt")
    if not os.path.exists(listing):
        os.makedirs(folder, exist_ok=True)
        subprocess.run([sys.executable, os.path.join(HERE, "gen_filing.py"), "--faulty", "--lines", "1000000",
                        "--fault-rate", "0.45", "--outdir", folder], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        subprocess.run([x01check, "--save-list", listing, os.path.join(folder, "12345675.X01")],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    with open(listing, "rb") as f:
        lines = sum(1 for _ in f)
    return listing, lines


def ensure_spoilt(lines):
    """A filing with nearly every other detail row spoilt: an error list of about half its lines."""
    folder = os.path.join(HERE, "data", "spoilt-%d" % lines)
    path = os.path.join(folder, "12345675.X01")
    if not os.path.exists(path):
        os.makedirs(folder, exist_ok=True)
        subprocess.run([sys.executable, os.path.join(HERE, "gen_filing.py"), "--faulty", "--lines", str(lines),
                        "--fault-rate", "0.45", "--outdir", folder], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
    return path


def ensure_many(count):
    """A folder of `count` typical filings (20 to 200 lines, one in ten with content errors), each under its own
    business number, made from a few generated files by replacing the number."""
    folder = os.path.join(HERE, "data", "many-%d" % count)
    if os.path.isdir(folder) and len(os.listdir(folder)) == count:
        return folder
    os.makedirs(folder, exist_ok=True)
    models = []
    for lines in (20, 50, 100, 200):
        for kind in ("valid", "faulty"):
            models.append((kind, ensure_file(kind, lines)))
    # Business numbers that pass the program's logic check.
    bans = []
    candidate = 10000000
    weights = (1, 2, 1, 2, 1, 2, 4, 1)
    while len(bans) < count:
        digits = [int(c) for c in "%08d" % candidate]
        sums = [(d * w) // 10 + (d * w) % 10 for d, w in zip(digits, weights)]
        if sum(sums) % 5 == 0 or (digits[6] == 7 and (sum(sums) - sums[6] + 1) % 5 == 0):
            bans.append("%08d" % candidate)
        candidate += 1
    for i, ban in enumerate(bans):
        kind_index = 1 if i % 10 == 9 else 0
        size_index = (i * 7) % 4
        _, model = models[size_index * 2 + kind_index]
        with open(model, "rb") as f:
            data = f.read().replace(b"12345675", ban.encode())
        with open(os.path.join(folder, ban + ".X01"), "wb") as f:
            f.write(data)
    return folder


def time_envelopes(args, path, lines, walls):
    """The same filing in the AES and the legacy envelope (made with x01dat under the number A12345678), all cores
    and one core, next to the plain file's times taken just before."""
    x01dat = os.path.join(os.path.dirname(os.path.dirname(args.x01check)), "x01dat", "x01dat")
    folder = os.path.join(HERE, "data", "envelopes-%d" % lines)
    os.makedirs(folder, exist_ok=True)
    number = os.path.join(folder, "van.txt")
    with open(number, "w") as f:
        f.write("A12345678\n")
    parts = []
    for name, extra in (("AES", []), ("legacy", ["--legacy"])):
        envelope = os.path.join(folder, name, "12345675.X01")
        if not os.path.exists(envelope):
            os.makedirs(os.path.dirname(envelope), exist_ok=True)
            subprocess.run([x01dat, "envelope", path, envelope, "--password-file", number] + extra, check=True)
        cmd = [args.x01check, "--json", "--van", "A12345678", envelope]
        for label, run in (("", cmd), (", one core", ["taskset", "-c", args.core] + cmd)):
            wall, user, peak = measure(run, args.repeat)
            plain = walls["x01check --json" + label]
            print("| valid %d, %s envelope | %.1f | x01check --json%s (%.1f x plain) | %.3f | %.3f | %.0f |" % (
                lines, name, os.path.getsize(envelope) / 1e6, label, wall / max(plain, 1e-3), wall, user, peak))
            parts.append("%s%s %.1f x" % (name, label, wall / max(plain, 1e-3)))
    return "valid %d enciphered / plain: %s" % (lines, ", ".join(parts))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--x01check", default=os.path.join(ROOT, "build", "src", "tools", "x01check", "x01check"))
    parser.add_argument("--sizes", default="1000,100000,1000000")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--errlist-pdf", default=os.path.join(ROOT, "build", "bench", "errlist_pdf"))
    parser.add_argument("--no-errlist", action="store_true", help="skip the error list PDF (about 2 minutes)")
    parser.add_argument("--many", type=int, default=2000)
    parser.add_argument("--spoilt", default="200000,1000000", help="sizes of the files with long error lists")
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
    for lines in [int(n) for n in args.sizes.split(",") if n]:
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
            peaks = {}
            for name, cmd, repeat in tools:
                wall, user, peak = measure(cmd, repeat)
                walls[name] = wall
                peaks[name] = peak
                rate = " (%.0f MB/s)" % (size_mb / max(wall, 1e-3)) if "one core" in name else ""
                print("| %s %d | %.1f | %s%s | %.3f | %.3f | %.0f |" % (kind, lines, size_mb, name, rate, wall, user,
                                                                      peak))
            ratios.append("%s %d: x01check = %.1f x wc -l; reference.py = %.1f x x01check" % (
                kind, lines, walls["x01check --json"] / max(walls["wc -l"], 1e-3),
                walls["reference.py"] / max(walls["x01check --json"], 1e-3)))
            # All cores may take at most 1.3 times the memory of one core.
            ratios.append("%s %d: peak on all cores %.0f MB = %.2f x one core (%.0f MB)" % (
                kind, lines, peaks["x01check --json"],
                peaks["x01check --json"] / max(peaks["x01check --json, one core"], 1e-3),
                peaks["x01check --json, one core"]))
            if kind == "valid":
                ratios.append(time_envelopes(args, path, lines, walls))
            sys.stdout.flush()
    print()
    for line in ratios:
        print("- " + line)

    # Long error lists against the memory the README promises: 3 x the file size + 50 MB.
    print()
    print("| file with an error list of half its lines | MB | tool | wall s | peak MB | limit MB |")
    print("|---|---:|---|---:|---:|---:|")
    for lines in [int(n) for n in args.spoilt.split(",") if n]:
        path = ensure_spoilt(lines)
        size_mb = os.path.getsize(path) / 1e6
        for name, prefix, option in (("x01check --quiet", [], "--quiet"), ("x01check --json", [], "--json"),
                                     ("x01check --json, one core", ["taskset", "-c", args.core], "--json")):
            wall, _, peak = measure(prefix + [args.x01check, option, path], args.repeat)
            print("| spoilt %d | %.1f | %s | %.3f | %.0f | %.0f |" % (lines, size_mb, name, wall, peak,
                                                                    3 * size_mb + 50))
        sys.stdout.flush()

    # Many typical filings: one process per file as a script would, one process one file at a time, all cores.
    if args.many > 0:
        folder = ensure_many(args.many)
        files = sorted(os.path.join(folder, name) for name in os.listdir(folder))
        with tempfile.NamedTemporaryFile(mode="w", suffix=".sh") as script:
            script.write("for f in \"$@\"; do \"%s\" --json \"$f\"; done\n" % args.x01check)
            script.flush()
            each = measure(["sh", script.name] + files, 1)
        serial = measure([args.x01check, "--json", "-j", "1", folder], args.repeat)
        spread = measure([args.x01check, "--json", folder], args.repeat)
        print()
        print("| %d typical filings (20-200 lines) | wall s | files/s | user s | peak MB |" % args.many)
        print("|---|---:|---:|---:|---:|")
        for name, (wall, user, peak) in (("one x01check per file", each), ("x01check -j 1 FOLDER", serial),
                                         ("x01check FOLDER (-j %d)" % os.cpu_count(), spread)):
            print("| %s | %.2f | %.0f | %.2f | %.0f |" % (name, wall, args.many / max(wall, 1e-3), user, peak))
        print()
        print("- spread over the cores: %.1f x one process one file at a time, %.1f x one process per file" % (
            serial[0] / max(spread[0], 1e-3), each[0] / max(spread[0], 1e-3)))
        sys.stdout.flush()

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
        if not args.no_errlist:
            listing, lines = ensure_error_list(args.x01check)
            pdf = os.path.join(stage, "errlist.pdf")
            errlist = measure([args.errlist_pdf, listing, pdf], 1, env)
            pages = re.search(r"Pages:\s+(\d+)", subprocess.run(["pdfinfo", pdf], capture_output=True,
                                                                  text=True).stdout)
            print("| error list PDF, %d lines, %s pages (errlist_pdf) | %.3f | %.3f | %.0f |" % (
                (lines, pages.group(1) if pages else "?") + errlist))


if __name__ == "__main__":
    main()
