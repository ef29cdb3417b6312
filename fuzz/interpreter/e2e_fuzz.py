#!/usr/bin/env python3
"""End-to-end fuzzing of the bundled command.com (best against an ASan build).

Generates command lines and batch files from the interpreter's own words,
mutates them, and runs each in a fresh scratch directory as the user
'nobody', with a clean environment and PATH naming only a directory of the
generated batch files (so no host program runs), under a timeout. Reports sanitizer messages, deaths by signal, hangs, and lines
whose result differs between "command.com /c LINE" and the same line in a
batch file with ECHO off.

The interpreter deletes and renames files, so every generated text is
checked before it runs: no '..', no '~', no ':' but a label's or GOTO's, no
CD or CHDIR, and separators only inside the fixture's "sub" paths or as a
" /B" or " /W" switch. Running as 'nobody' under a root-owned directory
that it cannot list keeps even a mistake from reaching other files.

  e2e_fuzz.py --com build-asan/bin/command.com --seconds 600 --jobs 12
"""
import argparse
import multiprocessing
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

NOBODY = 65534
# One directory of this run's own (made in main, before the workers start),
# removed however the run ends; every scratch directory lives inside it.
ROOT = None

FILES = ["a.c", "b.c", "readme.txt", "\"a b.txt\"", "*.c", "*.*", "?.c", "a?.c", "*.", "*", "sub", "sub\\x.txt",
         "sub\\*.*", "sub/", "nul", "NUL", "con", "nul.txt", "new.txt", "x", "\"\"", "\"q\"", "h1.bat", "h2",
         "out.txt", "sub\\nul", "a.c+b.c", "a.c + b.c", "*.txt", "b*", "?", "??.?", "sub\\*.c"]
WORDS = ["echo", "echo.", "echo:", "set", "if", "for", "rem", "dir", "type", "copy", "del", "erase", "ren",
         "rename", "md", "mkdir", "rd", "rmdir", "ver", "path", "prompt", "exit", "break", "verify", "ctty",
         "date", "time", "cls", "call", "goto", "shift", "h1", "h1.bat", "h2.bat", "foo", "a.c", "@echo", "@"]
VALUES = ["%A%", "%E%", "%UNSET%", "%%", "%", "%1", "%0", "%9", "\"", "on", "off", "1", "0", "x", "==", "=",
          ",", ";", "+", "(", ")", "a b", "%A", "%%v", "%v", "|", ">", "<", ">>", "\t", ".", "=x", "256",
          "-1", "99999999999", "$p$g", "$", "\x1a", "\xff", "\r", "@"]
ALPHABET = list("abcxyz019 \t\"%<>|*?.,;=+@()") + ["\x1a", "\xff", "\r", "\x00"]


def arg(r):
  return r.choice(FILES) if r.random() < 0.55 else r.choice(VALUES)


def command(r, depth=0, batch=False):
  v = "%%v" if batch else "%v"
  kind = r.randrange(14)
  if kind == 0 and depth < 2:
    cond = r.choice(["exist " + r.choice(FILES), "errorlevel " + r.choice(["0", "1", "2", "x", ""]),
                     r.choice(["a", "\"a\"", "%A%", "%1", "", "\"\""]) + r.choice(["==", " == ", "="]) +
                     r.choice(["a", "\"a\"", "%E%", "b", ""])])
    return "if " + r.choice(["", "not "]) + cond + " " + command(r, depth + 1, batch)
  if kind == 1 and depth < 2:
    items = " ".join(r.choice(FILES + VALUES[:6]) for _ in range(r.randrange(4)))
    return "for " + r.choice([v, v, "%x", "v", "%%"]) + " in (" + items + ") do " + \
        command(r, depth + 1, batch).replace("a.c", v, 1)
  if kind == 2:
    return "dir" + r.choice(["", " /b", " /w", " sub", " *.c /b", " sub /b", " x", " nul"])
  if kind == 3:
    return "set " + r.choice(["A", "B", "E", "X", ""]) + r.choice(["=", "", "=="]) + r.choice(["v", "a b", "", "%A%"])
  words = [r.choice(WORDS)] + [arg(r) for _ in range(r.randrange(4))]
  line = " ".join(words)
  if r.random() < 0.25:
    line += " " + r.choice([">", ">>", "<", ">nul", "> out.txt", ">>out.txt", "<a.c", "2>x"]) + r.choice(["", "x"])
  if r.random() < 0.15:
    line += " | " + r.choice(["type", "echo y", "foo", "h1", "rem"])
  return line


def mutate(r, text):
  chars = list(text)
  for _ in range(r.randrange(4)):
    op = r.randrange(3)
    pos = r.randrange(len(chars) + 1)
    if op == 0:
      chars.insert(pos, r.choice(ALPHABET))
    elif op == 1 and chars:
      del chars[min(pos, len(chars) - 1)]
    elif chars:
      chars.insert(pos, chars[r.randrange(len(chars))])
  return "".join(chars)


LABELS = [":top", ":a", ":b", ":end"]


def batch_text(r, index):
  # GOTO only jumps forward and a batch file only names later ones, so every
  # generated file ends on its own.
  lines = []
  labels = list(LABELS)
  for _ in range(r.randrange(1, 10)):
    if r.random() < 0.2 and labels:
      lines.append(labels.pop(0))
      continue
    if r.random() < 0.15 and labels:
      lines.append("goto " + r.choice(labels).lstrip(":" if r.random() < 0.5 else ""))
      continue
    if r.random() < 0.1:
      lines.append("shift")
      continue
    if r.random() < 0.15 and index < 2:
      later = "h%d" % (index + 1)
      lines.append(r.choice(["call ", "", "call ", "@call "]) + later + r.choice(["", ".bat"]) + " " +
                   " ".join(arg(r) for _ in range(r.randrange(3))))
      continue
    line = command(r, 0, True)
    if not re.match(r"\W*echo", line, re.I):
      line = line.replace("%0", "%1")  # a batch file naming itself is a DOS loop that never ends
    line = re.sub(r"\bh[12](\.bat)?\b", lambda m: m.group(0) if index == 0 else "h9", line)
    if r.random() < 0.3:
      line = mutate(r, line)
    lines.append(r.choice(["", "@", " "]) + line)
  return r.choice(["\n", "\r\n"]).join(lines) + r.choice(["", "\n", "\x1a", "\r\n"])


SEPARATOR_OK = re.compile(r"sub[\\/]|(?<=[ \t])/[bwBW](?=[ \t>|]|$)")


def is_safe(text):
  low = text.lower()
  if ".." in text or "~" in text or "cd" in low or "chdir" in low:
    return False
  for line in re.split(r"[\r\n]", text):
    rest = SEPARATOR_OK.sub("", line)
    if "/" in rest or "\\" in rest:
      return False
    stripped = line.lstrip(" \t@")
    if ":" in (stripped[1:] if stripped.startswith(":") else stripped):
      if not re.fullmatch(r"[ \t@]*goto[ \t]+:?[a-z]+", line, re.I) and not re.match(r"[ \t@]*echo:", line, re.I):
        return False
  return True


def make_fixture(where):
  os.makedirs(where)
  for name, data in [("a.c", "int a;\n"), ("b.c", "int b;\r\n\x1atail"), ("readme.txt", "read me\n"),
                     ("a b.txt", "spaced\n"), ("sub/x.txt", "in sub\n"), ("sub/y.c", "y\n")]:
    os.makedirs(os.path.dirname(os.path.join(where, name)), exist_ok=True)
    with open(os.path.join(where, name), "w", newline="") as f:
      f.write(data)
  for dirpath, dirnames, filenames in os.walk(where):
    for n in dirnames + filenames:
      os.chown(os.path.join(dirpath, n), NOBODY, NOBODY)
  os.chown(where, NOBODY, NOBODY)


def run(com, args, scratch, bat_dir, timeout):
  env = {"PATH": bat_dir, "A": "a b", "E": "", "ASAN_OPTIONS": "detect_leaks=0",
         "UBSAN_OPTIONS": "print_stacktrace=1"}
  start = time.time()
  try:
    p = subprocess.Popen([com] + args, cwd=scratch, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, user=NOBODY, group=NOBODY, extra_groups=[], start_new_session=True)
  except OSError as e:
    return None, b"", str(e).encode(), 0
  try:
    out, err = p.communicate(timeout=timeout)
  except subprocess.TimeoutExpired:
    os.killpg(p.pid, 9)
    out, err = p.communicate()
    return "timeout", out, err, time.time() - start
  return p.returncode, out, err, time.time() - start


def normalise(data, scratch):
  text = data.decode("latin-1").replace(scratch, "<DIR>")
  text = re.sub(r"\d+ bytes free", "N bytes free", text)
  return re.sub(r"\d\d-\d\d-\d\d +\d+:\d\d[ap]", "<TIME>", text)


def problem(rc, err):
  e = err.decode("latin-1")
  if rc == "timeout":
    return "hang"
  if "Sanitizer" in e or "runtime error:" in e:
    return "sanitizer"
  if isinstance(rc, int) and rc < 0:
    return "signal %d" % -rc
  return None


def one_case(seed, com, timeout):
  r = random.Random(seed)
  if r.random() < 0.5:
    text = command(r)
    for _ in range(r.randrange(3)):
      text += r.choice(["\n", "\r\n"]) + command(r)
    if r.random() < 0.5:
      text = mutate(r, text)
    text = text.replace("\x00", "")  # an argument cannot hold one
    batches = {"h1.bat": batch_text(r, 1), "h2.bat": batch_text(r, 2)}
    invocations = [("/c", ["/c", text])]  # the text is checked as a whole
    plain = "%" not in text and not re.search(r"pause|time|date|con\b|goto|shift|call|h1|h2|exit|\x1a|[\r\n]", text, re.I)
  else:
    batches = {"h1.bat": batch_text(r, 1), "h2.bat": batch_text(r, 2)}
    main = batch_text(r, 0)
    text = main
    invocations = [("batch", [os.path.join(ROOT, "bat-%d" % seed, "main.bat")] + [arg(r) for _ in range(r.randrange(3))])]
    plain = False
  checked = [text] + list(batches.values()) + invocations[0][1][1:]
  if not all(is_safe(t) for t in checked):
    return None
  results = []
  for mode, args in invocations + ([("batch-same", None)] if plain else []):
    # "/c" must not name a subdirectory: removing the scratch directory would
    # then leave its parent behind, one per case.
    scratch = os.path.join(ROOT, "run-%d-%s" % (seed, mode.replace("/", "")))
    bat_dir = os.path.join(ROOT, "bat-%d" % seed)
    make_fixture(scratch)
    # The batch files live in the PATH directory, which holds nothing else,
    # so the fixture's wildcards never match them.
    os.makedirs(bat_dir, exist_ok=True)
    if mode != "/c":
      batches["main.bat"] = main if mode == "batch" else "@echo off\n" + text + "\n"
      if args is None:
        args = [os.path.join(bat_dir, "main.bat")]
    try:
      for name, data in batches.items():
        with open(os.path.join(bat_dir, name), "w", newline="", encoding="latin-1") as f:
          f.write(data)
      os.chmod(bat_dir, 0o755)
      rc, out, err, took = run(com, [a.encode("latin-1") for a in args], scratch, bat_dir, timeout)
    finally:
      shutil.rmtree(scratch, ignore_errors=True)
      shutil.rmtree(bat_dir, ignore_errors=True)
    what = problem(rc, err)
    results.append((rc, normalise(out, scratch), normalise(err, scratch)))
    if what:
      return {"seed": seed, "what": what, "mode": mode, "text": text, "batches": batches, "args": args,
              "stderr": err.decode("latin-1")[-3000:]}
  if plain and len(results) == 2:
    # ECHO starts on only at the command line, and the stages of a pipe
    # write their messages in no fixed order.
    (rc1, out1, err1), (rc2, out2, err2) = results
    out1 = out1.replace("ECHO is on", "ECHO is off")
    if "|" in text:
      err1, err2 = sorted(err1.splitlines()), sorted(err2.splitlines())
    results = [(rc1, out1, err1), (rc2, out2, err2)]
  if plain and len(results) == 2 and results[0] != results[1]:
    return {"seed": seed, "what": "differs", "mode": "/c vs batch", "text": text, "batches": batches,
            "args": invocations[0][1], "stderr": repr(results)[:3000]}
  return None


def worker(task):
  seed, com, timeout = task
  try:
    return one_case(seed, com, timeout)
  except Exception as e:  # a fault of the driver itself
    return {"seed": seed, "what": "driver error " + repr(e), "text": "", "batches": {}, "args": [], "mode": "",
            "stderr": ""}


def main():
  ap = argparse.ArgumentParser()
  ap.add_argument("--com", required=True)
  ap.add_argument("--seconds", type=float, default=300)
  ap.add_argument("--jobs", type=int, default=max(1, os.cpu_count() - 2))
  ap.add_argument("--timeout", type=float, default=10)
  ap.add_argument("--seed", type=int, default=int(time.time()))
  ap.add_argument("--only", type=int, help="rerun one seed and show it")
  ap.add_argument("--findings", default="e2e-findings.txt")
  a = ap.parse_args()
  com = os.path.abspath(a.com)
  global ROOT
  ROOT = tempfile.mkdtemp(prefix="tav-e2e-fuzz")
  os.chmod(ROOT, 0o711)  # 'nobody' may pass through, never list or write
  # A killed run unwinds to the clean-up below (the workers it leaves are
  # ended by the pool, and their directories are inside ROOT).
  def stop(sig, frame):
    raise SystemExit(128 + sig)
  for sig in (signal.SIGTERM, signal.SIGHUP):
    signal.signal(sig, stop)
  try:
    explore(a, com)
  finally:
    shutil.rmtree(ROOT, ignore_errors=True)


def default_signals():
  for sig in (signal.SIGTERM, signal.SIGHUP):
    signal.signal(sig, signal.SIG_DFL)


def explore(a, com):
  if a.only is not None:
    print(one_case(a.only, com, a.timeout))
    return
  end = time.time() + a.seconds
  runs = found = 0
  seen = set()
  with multiprocessing.Pool(a.jobs, initializer=default_signals) as pool, open(a.findings, "a") as log:
    seed = a.seed
    while time.time() < end:
      batch = [(seed + i, com, a.timeout) for i in range(a.jobs * 8)]
      seed += len(batch)
      for result in pool.imap_unordered(worker, batch):
        runs += 1
        if not result:
          continue
        key = (result["what"], result["stderr"][:200] if result["what"] != "differs" else result["text"].split()[0])
        if key in seen:
          continue
        seen.add(key)
        found += 1
        log.write(repr(result) + "\n")
        log.flush()
        print("FOUND", result["what"], "seed", result["seed"], repr(result["text"])[:200], flush=True)
  print("%d runs, %d distinct findings" % (runs, found))


if __name__ == "__main__":
  main()
