#!/usr/bin/env python3
"""TAV Make beside ninja and the floors, in one interleaved run.

Each workload is generated once, with a Makefile and the equivalent
build.ninja (ninja builds it once first, so that its log knows every target
and its no-op run finds nothing to do). Then every round runs every command
of every workload once, in turn, so that a drift of the machine's speed
touches all of them alike; the table gives each command's median wall time
and the median of the round-by-round ratios.

  peers_bench.py [--build DIR] [--rounds R] [--scale S]

--scale divides every N (10 gives a quick run). The commands run with
PATH=/usr/local/bin:/usr/bin:/bin, SHELL=/bin/sh and their output thrown
away; "serial" pins the run to one processor (taskset -c 0), where TAV Make
fetches no times ahead. The floors: stat_floor stats every file of the tree
once, serially; spawn_floor starts /bin/true with one argument and waits for
it, COUNT times (8 at once for -j8), by posix_spawn and, as `vfork`, by
vfork and execve alone. `true $@` is run by the shell, a built-in there;
`/bin/true $@` is a program, which TAV Make starts directly.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

BENCH = os.path.dirname(os.path.abspath(__file__))


def sh(*argv, cwd=None, env=None):
    subprocess.run(argv, cwd=cwd, env=env, check=True, stdout=subprocess.DEVNULL)


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


def objects(n):
    return [f"d{i // 100}/f{i}" for i in range(n)]


def gen_objects(work, n):
    """The 100-per-directory tree with three makefiles: built-in .c.o, the
    suffix rule .c.o, and a static pattern rule."""
    d = os.path.join(work, "objects")
    for kind in ("noop", "suffix", "builtin"):
        sh(os.path.join(BENCH, "gen_exec_tree.sh"), kind, d, str(n))
        os.rename(os.path.join(d, "Makefile"), os.path.join(d, kind + ".mk"))
    names = objects(n)
    lines = ["rule cc\n  command = touch $out\n"]
    lines += [f"build {o}.o: cc {o}.c\n" for o in names]
    lines.append("build prog: cc " + " ".join(o + ".o" for o in names) + "\n")
    lines.append("default prog\n")
    write(os.path.join(d, "build.ninja"), "".join(lines))
    return d


def gen_fanin(work, n):
    d = os.path.join(work, "fanin")
    sh(os.path.join(BENCH, "gen_exec_tree.sh"), "fanin", d, str(n))
    deps = " ".join(f"f{i:06d}" for i in range(n))
    write(os.path.join(d, "build.ninja"),
          f"rule cc\n  command = touch $out\nbuild top: cc {deps}\ndefault top\n")
    return d


def gen_layered(work, n):
    d = os.path.join(work, "layered")
    env = dict(os.environ, NINJA="no")
    sh(os.path.join(BENCH, "gen_layered.sh"), d, str(n), "1000", env=env)
    return d


def gen_phony(work, n, program, name):
    d = os.path.join(work, name)
    sh(os.path.join(BENCH, "gen_exec_tree.sh"), "phony", d, str(n), program)
    lines = [f"rule t\n  command = {program} $out\n"]
    lines += [f"build t{i}: t\n" for i in range(n)]
    lines.append("build all: phony " + " ".join(f"t{i}" for i in range(n)) + "\n")
    lines.append("default all\n")
    write(os.path.join(d, "build.ninja"), "".join(lines))
    return d


def run_once(argv, cwd, env):
    t0 = time.perf_counter()
    r = subprocess.run(argv, cwd=cwd, env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE)
    t = time.perf_counter() - t0
    if r.returncode != 0:
        sys.exit(f"{' '.join(argv)} in {cwd}: status {r.returncode}\n"
                 + r.stderr.decode(errors="replace"))
    return t


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--build", default="build")
    p.add_argument("--rounds", type=int, default=11)
    p.add_argument("--scale", type=int, default=1)
    a = p.parse_args()
    build = os.path.abspath(a.build)
    make = os.path.join(build, "bin", "make")
    stat_floor = os.path.join(build, "bin", "stat_floor")
    spawn_floor = os.path.join(build, "bin", "spawn_floor")
    ninja = shutil.which("ninja")
    if not ninja:
        sys.exit("ninja is not installed")
    env = {k: v for k, v in os.environ.items() if not k.startswith("MAKE")}
    env.update(PATH="/usr/local/bin:/usr/bin:/bin", SHELL="/bin/sh")
    serial = ["taskset", "-c", "0"]

    work = tempfile.mkdtemp(prefix="tavpeers.", dir=os.environ.get("TMPDIR", "/tmp"))
    try:
        s = a.scale
        objs = gen_objects(work, 100000 // s)
        fanin = gen_fanin(work, 10000 // s)
        layered = gen_layered(work, 100000 // s)
        phony = gen_phony(work, 1000 // s, "true", "phony")
        direct = gen_phony(work, 1000 // s, "/bin/true", "direct")
        for d in (objs, fanin, layered):
            sh(ninja, cwd=d, env=env)
        count = str(1000 // s)

        # Workload rows: (title, directory, {column: argv}).
        rows = [
            (f"no-op, {100000 // s} objects, built-in rule .c.o", objs, {
                "tav": [make, "-s", "-f", "builtin.mk"],
                "serial": serial + [make, "-s", "-f", "builtin.mk"],
                "ninja": [ninja], "floor": [stat_floor, "."]}),
            (f"no-op, {100000 // s} objects, suffix rule .c.o", objs, {
                "tav": [make, "-s", "-f", "suffix.mk"],
                "serial": serial + [make, "-s", "-f", "suffix.mk"],
                "ninja": [ninja], "floor": [stat_floor, "."]}),
            (f"no-op, {100000 // s} objects, static pattern rule, -r", objs, {
                "tav": [make, "-s", "-r", "-f", "noop.mk"],
                "serial": serial + [make, "-s", "-r", "-f", "noop.mk"],
                "ninja": [ninja], "floor": [stat_floor, "."]}),
            (f"fan-in, {10000 // s} files without rules", fanin, {
                "tav": [make, "-s"], "serial": serial + [make, "-s"],
                "ninja": [ninja], "floor": [stat_floor, "."]}),
            (f"read + no-op, {100000 // s}-target layered graph", layered, {
                "tav": [make, "-s"], "serial": serial + [make, "-s"],
                "ninja": [ninja], "floor": [stat_floor, "."]}),
            # `true` is a built-in of the shell: every command goes to sh -c,
            # as ninja's do.
            (f"{count} commands `true $@`, serially", phony, {
                "tav": [make, "-s"], "ninja": [ninja, "-j1"]}),
            (f"{count} commands `true $@`, -j8", phony, {
                "tav": [make, "-s", "-j8"], "ninja": [ninja, "-j8"]}),
            # A program: TAV Make starts it directly, ninja through sh -c.
            (f"{count} commands `/bin/true $@`, serially", direct, {
                "tav": [make, "-s"], "ninja": [ninja, "-j1"],
                "floor": [spawn_floor, "/bin/true", count, "1", "t1"],
                "vfork": [spawn_floor, "--vfork", "/bin/true", count, "1", "t1"]}),
            (f"{count} commands `/bin/true $@`, -j8", direct, {
                "tav": [make, "-s", "-j8"], "ninja": [ninja, "-j8"],
                "floor": [spawn_floor, "/bin/true", count, "8", "t1"],
                "vfork": [spawn_floor, "--vfork", "/bin/true", count, "8", "t1"]}),
        ]
        times = [{c: [] for c in cols} for _, _, cols in rows]
        for r in range(a.rounds + 1):  # the first round warms up
            for (_, d, cols), t in zip(rows, times):
                for c, argv in cols.items():
                    x = run_once(argv, d, env)
                    if r:
                        t[c].append(x)

        def ms(xs):
            return f"{statistics.median(xs) * 1000:.1f}"

        def ratio(t, num, den):
            if num not in t or den not in t:
                return "-"
            return f"{statistics.median(x / y for x, y in zip(t[num], t[den])):.2f}"

        print(f"Median of {a.rounds} interleaved rounds, ms; ratios are medians of "
              "the round-by-round ratios.\n")
        print("| workload | TAV Make | serial | ninja | floor | vfork floor "
              "| TAV / floor | serial / floor | TAV / ninja | TAV / vfork floor |")
        print("|---|---|---|---|---|---|---|---|---|---|")
        for (title, _, cols), t in zip(rows, times):
            cells = [ms(t[c]) if c in t else "-" for c in ("tav", "serial", "ninja", "floor", "vfork")]
            print(f"| {title} | " + " | ".join(cells) + " | "
                  + " | ".join([ratio(t, "tav", "floor"), ratio(t, "serial", "floor"),
                                ratio(t, "tav", "ninja"), ratio(t, "tav", "vfork")]) + " |")
        for k, what in ((-4, "`true $@`"), (-2, "`/bin/true $@`")):
            j1, j8 = times[k]["tav"], times[k + 1]["tav"]
            print(f"\n-j8 against serial, {count} commands {what}: "
                  f"{statistics.median(x / y for x, y in zip(j8, j1)):.3f}")
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
