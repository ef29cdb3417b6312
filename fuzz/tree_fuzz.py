#!/usr/bin/env python3
"""The update engine under random work: builds random makefile trees
(explicit, pattern and double-colon rules, intermediate files, recursive
$(MAKE) levels, failing and slow commands), runs them with -j1, -j4 and -k,
some cut short by a random signal sent to make alone, and checks after each
run what must hold:

  - every target that needed it was built once, after its dependencies;
  - nothing was built that did not need it;
  - after a signal: status 3, no half-made target, no process of the run
    still running, no temporary file;
  - a run after a successful one builds nothing.

  fuzz/tree_fuzz.py MAKE [--seconds N] [--seed S] [--keep DIR]

A failing tree is kept (its directory is printed) for a look by hand.
"""
import argparse
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

COMMAND = ('@echo "start {name}" >> $(LOG); [ ! -e $(DIR)/fail.{tag} ] || exit 1; '
           'echo partial > $@; {slow}echo done > $@; echo "end {name}" >> $(LOG)')


class Tree:
    """A random tree: nodes in dependency order, each a source, an explicit
    target, a pattern-made target (through an intermediate) or a double-colon
    target of two entries; some sub-trees live in makefiles a recursive
    $(MAKE) reads."""

    def __init__(self, rng, prefix="", depth=0):
        self.rng = rng
        self.prefix = prefix
        self.nodes = []  # (name, kind, entries); entries: lists of dependency names
        self.subs = []
        for i in range(rng.randint(3, 14)):
            name = "%sn%d" % (prefix, i)
            earlier = [n for n, _, _ in self.nodes]
            kind = rng.choice(["source", "source", "explicit", "explicit", "pattern", "double"])
            if not earlier or kind == "source":
                self.nodes.append((name + ".src", "source", []))
            elif kind == "pattern":
                self.nodes.append((name + ".out", "pattern", [[name + ".mid"]]))
            elif kind == "explicit":
                self.nodes.append((name, "explicit", [rng.sample(earlier, rng.randint(1, min(3, len(earlier))))]))
            else:
                self.nodes.append((name, "double",
                                   [rng.sample(earlier, rng.randint(1, min(2, len(earlier)))) for _ in range(2)]))
        if depth < 2 and rng.random() < 0.4:
            self.subs.append(Tree(rng, "%ss%d_" % (prefix, depth), depth + 1))

    def slow(self):
        return "sleep 0.0%d; " % self.rng.randint(1, 5) if self.rng.random() < 0.3 else ""

    def grandchild(self):
        # A subshell the shell waits for: a process below the job's shell.
        return "(sleep 0.01); " if self.rng.random() < 0.2 else ""

    def makefile(self, path):
        lines = ["all: %s" % " ".join([n for n, k, _ in self.nodes if k != "source"] +
                                       ["sub_" + s.prefix for s in self.subs]),
                 ".PHONY: all " + " ".join("sub_" + s.prefix for s in self.subs),
                 "%.out: %.mid",
                 "\t" + COMMAND.format(name="$@", tag="$@", slow=self.slow()),
                 "%.mid: %.src",
                 "\t" + COMMAND.format(name="$@", tag="$@", slow=self.grandchild())]
        for name, kind, entries in self.nodes:
            if kind == "explicit":
                lines += ["%s: %s" % (name, " ".join(entries[0])),
                          "\t" + COMMAND.format(name=name, tag=name, slow=self.slow() + self.grandchild())]
            elif kind == "double":
                for i, deps in enumerate(entries):
                    lines += ["%s:: %s" % (name, " ".join(deps)),
                              "\t" + COMMAND.format(name="%s::%d" % (name, i), tag=name, slow=self.slow())]
        for s in self.subs:
            lines += ["sub_%s:" % s.prefix, "\t+@$(MAKE) -s -f %s.mk" % s.prefix]
            s.makefile(os.path.join(os.path.dirname(path), s.prefix + ".mk"))
        with open(path, "w") as f:
            f.write("\n".join(lines) + "\n")

    def all_trees(self):
        yield self
        for s in self.subs:
            yield from s.all_trees()

    def sources(self):
        return [n for t in self.all_trees() for n, k, _ in t.nodes if k == "source"] + \
               [n[:-4] + ".src" for t in self.all_trees() for n, k, _ in t.nodes if k == "pattern"]

    def targets(self):
        return [(t, n, k, e) for t in self.all_trees() for n, k, e in t.nodes if k != "source"]

    def expected(self, changed, failing, stale=frozenset()):
        """The log names a run must build when the files in `changed` are
        newer than every target (a missing target counts as changed) and the
        entries in `stale` are older than a dependency, and the targets it
        cannot make because a command fails on the way."""
        built, rebuilt, blocked = set(), set(), set()
        newer = lambda d: d in changed or d in rebuilt
        for t, n, k, e in self.targets():
            if k == "pattern":
                mid, src = n[:-4] + ".mid", n[:-4] + ".src"
                if newer(src) or n in changed or n in stale:
                    if mid in failing:
                        blocked.add(n)
                    else:
                        built.add(mid)
                        (blocked if n in failing else rebuilt).add(n)
                continue
            for i, deps in enumerate(e):
                entry = n if k == "explicit" else "%s::%d" % (n, i)
                if any(d in blocked for d in deps):
                    blocked.add(n)
                elif n in changed or entry in stale or any(newer(d) for d in deps):
                    (blocked if n in failing else rebuilt).add(n)
        # A later double-colon entry compares its dependencies with the time
        # an earlier one just gave the target: whether it runs depends on
        # when they were made, so it may run, but need not.
        optional = set()
        for t, n, k, e in self.targets():
            if n in rebuilt and k != "pattern":
                ran = False
                for i, deps in enumerate(e):
                    entry = n if k == "explicit" else "%s::%d" % (n, i)
                    if any(d in blocked for d in deps):
                        continue
                    if n in changed or entry in stale or any(newer(d) for d in deps):
                        (optional if ran else built).add(entry)
                        ran = True
            elif n in rebuilt:
                built.add(n)
        return built, optional, blocked


class Failure(Exception):
    pass


def temp_files(tmp):
    return os.listdir(tmp)


def survivors(marker):
    """Processes whose environment holds the run's marker."""
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/environ" % pid, "rb") as f:
                if marker in f.read():
                    found.append(pid)
        except OSError:
            pass
    return found


def parse_log(path):
    events = []
    if os.path.exists(path):
        with open(path) as f:
            events = [l.split(None, 1) for l in f.read().splitlines()]
    return [(what, name.strip()) for what, name in events]


def check_order(tree, events, label):
    ended = [n for what, n in events if what == "end"]
    if len(ended) != len(set(ended)):
        raise Failure("%s: built twice: %s" % (label, sorted({n for n in ended if ended.count(n) > 1})))
    position = {n: i for i, n in enumerate(ended)}
    for t, n, k, e in tree.targets():
        entries = [(n if k != "double" else "%s::%d" % (n, i), deps) for i, deps in enumerate(e)]
        if k == "pattern":
            entries = [(n, [n[:-4] + ".mid"]), (n[:-4] + ".mid", [])]
        for entry, deps in entries:
            if entry not in position:
                continue
            for d in deps:
                for dn in [d] + ["%s::%d" % (d, i) for i in range(2)]:
                    if dn in position and position[dn] > position[entry]:
                        raise Failure("%s: %s built before its dependency %s" % (label, entry, dn))


def run_make(make, work, env, args, sig=None, delay=0.0):
    log = os.path.join(work, "log")
    if os.path.exists(log):
        os.remove(log)
    p = subprocess.Popen([make] + args, cwd=work, env=env, stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
    if sig:
        time.sleep(delay)
        try:
            os.kill(p.pid, sig)
        except ProcessLookupError:
            pass
    try:
        out, err = p.communicate(timeout=60)
    except subprocess.TimeoutExpired:
        p.kill()
        out, err = p.communicate()
        raise Failure("%s: hung" % args)
    if b"Sanitizer" in err or b"runtime error" in err:
        raise Failure("%s: sanitizer report:\n%s" % (args, err.decode(errors="replace")))
    return p.returncode, parse_log(log), err.decode(errors="replace")


def one_case(make, rng, base):
    work = tempfile.mkdtemp(prefix="tree", dir=base)
    tmp = os.path.join(work, ".tmp")
    os.mkdir(tmp)
    tree = Tree(rng)
    tree.makefile(os.path.join(work, "Makefile"))
    for s in tree.sources():
        open(os.path.join(work, s), "w").write("source\n")
    marker = "TREE_FUZZ_%d_%d" % (os.getpid(), rng.randrange(1 << 30))
    env = {"PATH": os.environ["PATH"], "TMPDIR": tmp, "LOG": os.path.join(work, "log"),
           "DIR": work, marker: "1"}
    jobs = rng.choice([["-j1"], ["-j4"], ["-j4", "-k"], ["-k"], ["-j"]])
    targets = tree.targets()
    names = [n for _, n, _, _ in targets] + [n[:-4] + ".mid" for _, n, k, _ in targets if k == "pattern"]
    changed = set(names)
    label = lambda what: "%s %s" % (what, " ".join(jobs))

    # A run cut short by a signal, from nothing built.
    sig = rng.choice([signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGQUIT])
    status, events, err = run_make(make, work, env, jobs, sig, rng.uniform(0.0, 0.3))
    check_order(tree, events, label("signalled"))
    left = survivors(marker.encode())
    if left:
        raise Failure("%s: processes left after %s: %s" % (label("signalled"), sig, left))
    # A signal that comes before the handlers are installed ends make as
    # it ends any program; no command had started then.
    if status not in (0, 3) and not (status == -sig and not events):
        raise Failure("%s: status %d\n%s" % (label("signalled"), status, err))
    for n in names:
        path = os.path.join(work, n)
        if os.path.exists(path) and open(path).read() != "done\n":
            raise Failure("%s: half-made %s after %s" % (label("signalled"), n, sig))
    if temp_files(tmp):
        raise Failure("%s: temporary files left: %s" % (label("signalled"), temp_files(tmp)))

    # Some targets fail; then all must build.
    failing = set(rng.sample(names, min(len(names), rng.randint(0, 2))))
    for f in failing:
        open(os.path.join(work, "fail." + f), "w").close()
    missing = {n for n in names if not os.path.exists(os.path.join(work, n))}
    # A signal can leave a target older than a dependency made after it.
    stale = set()
    mtime = lambda n: os.stat(os.path.join(work, n)).st_mtime_ns
    for _, n, k, e in targets:
        if n in missing:
            continue
        for i, deps in enumerate(e if k != "pattern" else [[n[:-4] + ".src"]]):
            if any(d not in missing and mtime(d) > mtime(n) for d in deps):
                stale.add(n if k != "double" else "%s::%d" % (n, i))
    status, events, err = run_make(make, work, env, jobs)
    check_order(tree, events, label("failing"))
    built = {n for what, n in events if what == "end"}
    must, optional, blocked = tree.expected(missing, failing, stale)
    extra = built - must - optional
    if extra:
        raise Failure("%s: built without need: %s" % (label("failing"), sorted(extra)))
    if "-k" in jobs and must - built:
        raise Failure("%s: not built under -k: %s" % (label("failing"), sorted(must - built)))
    for f in failing:
        os.remove(os.path.join(work, "fail." + f))
    status, events, err = run_make(make, work, env, jobs)
    check_order(tree, events, label("after failures"))
    if status != 0:
        raise Failure("%s: status %d\n%s" % (label("after failures"), status, err))

    status, events, err = run_make(make, work, env, jobs)
    if [n for what, n in events if what == "end"]:
        raise Failure("%s: a second run built %s" % (label("second"), events))

    # Newer sources: exactly their dependents build.
    sources = tree.sources()
    touched = set(rng.sample(sources, min(len(sources), rng.randint(1, 3))))
    for s in touched:
        os.utime(os.path.join(work, s))
    status, events, err = run_make(make, work, env, jobs)
    check_order(tree, events, label("touched"))
    built = {n for what, n in events if what == "end"}
    must, optional, _ = tree.expected(touched, set())
    if not must <= built <= must | optional:
        raise Failure("%s: built %s, must build %s (touched %s)" %
                      (label("touched"), sorted(built), sorted(must), sorted(touched)))
    if status != 0 or temp_files(tmp):
        raise Failure("%s: status %d, temporary files %s" % (label("touched"), status, temp_files(tmp)))
    shutil.rmtree(work)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("make")
    ap.add_argument("--seconds", type=float, default=60)
    ap.add_argument("--seed", type=int, default=None)
    ap.add_argument("--keep", default=None, help="where failing trees are kept")
    a = ap.parse_args()
    make = os.path.abspath(a.make)
    seed = a.seed if a.seed is not None else random.randrange(1 << 30)
    base = a.keep or tempfile.mkdtemp(prefix="tree_fuzz")
    os.makedirs(base, exist_ok=True)
    end = time.time() + a.seconds
    cases = failures = 0
    while time.time() < end:
        rng = random.Random(seed + cases)
        try:
            one_case(make, rng, base)
        except Failure as e:
            failures += 1
            print("seed %d: %s" % (seed + cases, e), flush=True)
        cases += 1
    print("%d trees (seeds %d..%d), %d failing" % (cases, seed, seed + cases - 1, failures))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
