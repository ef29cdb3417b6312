#!/usr/bin/env python3
"""Whole-program fuzzing through the process: mutates seed makefiles and runs
the (sanitizer) build of make as `make -p -q -f .fuzz.mk` (and `-p -n`) in a fresh directory
under /tmp, flagging crashes, sanitizer reports, hangs, unexpected statuses
and stderr lines in none of the message forms.

  fuzz/run_make_fuzz.py MAKE SEEDS_DIR OUT_DIR [--seconds N] [--jobs N]
"""
import argparse
import multiprocessing
import os
import random
import re
import shutil
import signal
import subprocess
import tempfile
import time

TOKENS = [l.strip().strip('"').encode().decode("unicode_escape").encode("latin-1")
          for l in open(os.path.join(os.path.dirname(__file__), "make.dict"))
          if l.startswith('"')]

MESSAGE = re.compile(rb"^(make(\[\d+\])?: |[^\n:]*:\d+: )")


def mutate(data, pool, rng):
    data = bytearray(data)
    for _ in range(rng.randint(1, 6)):
        op = rng.randrange(7)
        pos = rng.randint(0, len(data))
        if op == 0 and data:
            del data[pos:pos + rng.randint(1, 8)]
        elif op == 1:
            data[pos:pos] = rng.choice(TOKENS)
        elif op == 2 and data:
            data[min(pos, len(data) - 1)] = rng.randrange(256)
        elif op == 3:
            other = rng.choice(pool).split(b"\n")
            i = rng.randrange(len(other))
            data[pos:pos] = b"\n".join(other[i:i + rng.randint(1, 4)]) + b"\n"
        elif op == 4 and data:
            start = rng.randrange(len(data))
            data[pos:pos] = data[start:start + rng.randint(1, 32)]
        elif op == 5:
            data[pos:pos] = rng.choice([b"\n", b"\t", b" ", b"\\\n", b"\r\n", b"$", b"(", b")", b":"])
        else:
            lines = bytes(data).split(b"\n")
            rng.shuffle(lines)
            data = bytearray(b"\n".join(lines))
    return bytes(data[:8192])


NAMES = [b"a", b"b", b"all", b"a.o", b"b.o", b"a.c", b"b.c", b"sub/one.c", b"%.o", b"%.c", b"%",
         b".c.o", b".c", b".o", b".SUFFIXES", b".PHONY", b".DEFAULT", b".PRECIOUS", b".SILENT",
         b"-lm", b"~/x", b"*.c", b"sub/*", b"$(V)", b"$(V:.c=.o)", b"$(W)", b"inc.mk", b"x\\:y"]
VALUES = [b"", b"a.c b.c", b"$(V) x", b"$(patsubst %.c,%.o,$(V))", b"$(foreach w,$(V),$(w)$(w))",
          b"$(wildcard *.c sub/*)", b"$(sort $(W) $(V))", b"$(subst a,b,$(V))", b"$@ $< $^",
          b"$(words $(V))", b"$(V:%=%.x)", b"$(origin V)", b"${V}", b"$$", b"\\#not comment"]


def generate(rng, depth=0):
    """A makefile built from the language's line kinds over a few shared names,
    so that rules, variables and directives meet each other."""
    out = []
    for _ in range(rng.randint(1, 12)):
        k = rng.randrange(12)
        n = lambda: rng.choice(NAMES)
        v = lambda: rng.choice(VALUES)
        if k == 0:
            out.append(rng.choice([b"V", b"W", b"X"]) + rng.choice([b" = ", b" := ", b" += ", b"="]) + v())
        elif k == 1:
            out.append(b" ".join(n() for _ in range(rng.randint(1, 3))) + rng.choice([b":", b"::"]) +
                       b" " + b" ".join(n() for _ in range(rng.randint(0, 3))))
            if rng.random() < 0.5:
                out.append(b"\t" + v())
        elif k == 2:
            out.append(n() + b" " + n() + b": %.o: %.c " + n())
        elif k == 3 and depth < 3:
            kw = rng.choice([b"ifeq ($(V),a.c b.c)", b"ifneq '$(W)' \"\"", b"ifdef V", b"ifndef W"])
            out.append(kw)
            out.extend(generate(rng, depth + 1))
            if rng.random() < 0.5:
                out.append(b"else")
                out.extend(generate(rng, depth + 1))
            out.append(b"endif")
        elif k == 4:
            out.append(rng.choice([b"define D", b"override define D"]))
            out.extend(rng.choice([v(), b"ifeq (a,b)", b"\techo", b"endif"]) for _ in range(rng.randint(0, 3)))
            out.append(b"endef")
        elif k == 5:
            out.append(rng.choice([b"include ", b"-include "]) + rng.choice([b"inc.mk", b"missing.mk", b"*.mk", b"$(V)"]))
        elif k == 6:
            out.append(b"vpath " + rng.choice([b"%.c", b"%", b"%.h", b""]) + b" " +
                       rng.choice([b"sub", b"sub:.", b"sub;nowhere", b""]))
        elif k == 7:
            out.append(rng.choice([b"export", b"unexport", b"override", b"export V = 1", b"override W += z"]))
        elif k == 8:
            out.append(n() + b": " + n() + b" ; " + v() + rng.choice([b"", b" # c", b" \\; more"]))
        elif k == 9:
            out.append(b"# " + v() + rng.choice([b"", b" \\"]))
        elif k == 10:
            out.append(v() + b" \\\n  " + v())
        else:
            out.append(b".SUFFIXES: " + b" ".join(rng.choice([b".c", b".o", b".x", b".y"]) for _ in range(rng.randint(0, 3))))
    return out


def fault_of(data, make, work):
    for name in os.listdir(work):
        path = os.path.join(work, name)
        shutil.rmtree(path) if os.path.isdir(path) and not os.path.islink(path) else os.unlink(path)
    os.mkdir(os.path.join(work, "sub"))
    for name in ("a.c", "b.c", "x.o", "inc.mk", "sub/one.c"):
        open(os.path.join(work, name), "wb").write(b"inc_var = 1\nV += inc\n" if name == "inc.mk" else b"")
    open(os.path.join(work, ".fuzz.mk"), "wb").write(data)
    modes = [["-p", "-q"]]
    if b"MAKE" not in data and b"SHELL" not in data:
        modes.append(["-p", "-n"])
    env = {"PATH": "/usr/bin:/bin", "HOME": work, "TMPDIR": work, "SHELL": "/bin/true",
           "ASAN_OPTIONS": "detect_leaks=0:abort_on_error=0"}
    for mode in modes:
        try:
            r = subprocess.run([make, *mode, "-f", ".fuzz.mk"], cwd=work, env=env,
                               stdin=subprocess.DEVNULL, capture_output=True, timeout=10)
        except subprocess.TimeoutExpired:
            return "hang", mode
        if b"Sanitizer" in r.stderr or b"runtime error" in r.stderr:
            return "sanitizer", mode
        if r.returncode < 0 or r.returncode not in (0, 1, 2):
            return f"status {r.returncode}", mode
        # A name holding a newline (from a define) spreads its message over lines.
        for line in r.stderr.split(b"\n") if b"define" not in data else []:
            if line and not MESSAGE.match(line):
                return "stray stderr: " + line[:80].decode("latin-1"), mode
    return None, None


def worker(args):
    make, seeds, out, seconds, seed, root = args
    rng = random.Random(seed)
    pool = [open(os.path.join(seeds, n), "rb").read() for n in sorted(os.listdir(seeds))]
    pool = [p for p in pool if p] or [b"all:\n"]
    work = tempfile.mkdtemp(prefix="work", dir=root)
    runs = faults = 0
    end = time.time() + seconds
    while time.time() < end:
        if rng.random() < 0.5:
            data = b"\n".join(generate(rng)) + b"\n"
            if rng.random() < 0.2:
                data = data.replace(b"\n", b"\r\n")
        else:
            data = mutate(rng.choice(pool), pool, rng)
        runs += 1
        kind, mode = fault_of(data, make, work)
        if kind:
            faults += 1
            name = os.path.join(out, f"fault-{seed}-{runs}")
            open(name + ".mk", "wb").write(data)
            open(name + ".txt", "w").write(f"{kind}\n{' '.join(mode)}\n")
        elif rng.random() < 0.05:
            pool.append(data)
    shutil.rmtree(work, ignore_errors=True)
    return runs, faults


def main():
    p = argparse.ArgumentParser()
    p.add_argument("make")
    p.add_argument("seeds")
    p.add_argument("out")
    p.add_argument("--seconds", type=int, default=600)
    p.add_argument("--jobs", type=int, default=os.cpu_count())
    a = p.parse_args()
    os.makedirs(a.out, exist_ok=True)
    make = os.path.abspath(a.make)
    # Every worker's directory lives in one of this run's own, removed
    # however the run ends (a killed run unwinds to the clean-up).
    root = tempfile.mkdtemp(prefix="tav_make_fuzz")

    def stop(sig, frame):
        raise SystemExit(128 + sig)

    for sig in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, stop)
    try:
        with multiprocessing.Pool(a.jobs, initializer=default_signals) as pool:
            results = pool.map(worker, [(make, a.seeds, a.out, a.seconds, i, root) for i in range(a.jobs)])
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print(f"{sum(r[0] for r in results)} runs, {sum(r[1] for r in results)} faults in {a.out}")


def default_signals():
    for sig in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, signal.SIG_DFL)


if __name__ == "__main__":
    main()
