#!/usr/bin/env python3
"""Writes a seed corpus for the fuzzers into DIR: every makefile section of
the end-to-end cases (files named like makefiles, and the standard input of
cases that read one from there), plus a few lines that reach each feature."""
import os
import pathlib
import sys

root = pathlib.Path(__file__).resolve().parent.parent
out = pathlib.Path(sys.argv[1])
out.mkdir(parents=True, exist_ok=True)

features = [
    b"a = x y z\nb := $(a:x=q) $(patsubst %.c,%.o,$(wildcard *.c))\nall: $(b)\n\techo $@ $< $^\n",
    b"ifeq ($(a),)\nx = 1\nelse\nifneq '$(a)' \"b\"\nx += 2\nendif\nendif\nifdef x\nendif\nifndef y\nendif\n",
    b"define two\nline one\n  ifeq (a,b)\nendef\noverride define three\n$(two)\nendef\n",
    b"objs = a.o b.o\n$(objs): %.o: %.c\n\tcc -c $< -o $@\nd:: a\n\tone\nd:: b\n\ttwo\n",
    b"%.o: %.c\n\tcc $<\n.c.o:\n\tx\n.SUFFIXES: .q .r\n.q.r:\n\ty\n",
    b"vpath %.c sub:.;other\nvpath %.h\nvpath\nVPATH = sub\n",
    b"include inc.mk\n-include missing.mk $(a)\noverride v = 1\nexport w = 2\nunexport w\nexport\n",
    b"v = a \\\r\n  b\r\nok: x ; echo $(v)\r\n\techo ok\r\nx:\r\n\032junk\n",
    b"t: a\\\n b # comment \\\n more\n\t@-echo $(subst a,b,$(foreach w,$(a),$(w).c)) $(origin a)\n",
    b"s = $(sort b a c a) $(join a b,c d) $(word 2,$(a)) $(words $(a)) $(firstword $(a))\n"
    b"f = $(findstring a,b a) $(filter %.c,$(a)) $(filter-out %.c,$(a)) $(strip  a  b )\n"
    b"g = $(dir a/b c) $(notdir a/b) $(suffix a.c b) $(basename a.c) $(addsuffix .c,a) $(addprefix p,a)\n",
    b".PHONY: all\n.PRECIOUS: %.o\n.DEFAULT:\n\techo\n.SILENT:\n.IGNORE:\n.EXPORT_ALL_VARIABLES:\n",
    b"a.o b.o: c.h\na.o: ; echo\n~/x: ~root/y\nlib: -lm\n",
    b"nul: one\0 two\nx$(empty) = 3\n$(a) : b\n",
    b"#!wv\nE1 = mk\nC1 = mk\noverride C2 += more\nx := $(undefined) $(E2) $(C2)\nall: ; $(nope)\n",
    b"#!re\nE2 = mk\n.SUFFIXES: .c .o\n.c.o:\n\tcc\nSUFFIXES += .y\n",
    b"a: b\n\tone\nifdef V\ninclude inc2.mk\nendif\n\ttwo\nV = 1\n-include inc2.mk\n#--\n"
    b"ifeq ($(V),1)\nw = in\nelse\n\tcmd\nendif\ndefine d\nx\nendef\nc: ; $(w)\n",
]
for i, text in enumerate(features):
    (out / f"feature{i:02}.mk").write_bytes(text)

skip = (".bat", ".c", ".h", ".txt", ".exp", ".log")
n = 0
for case in sorted((root / "tests" / "cases").rglob("*.case")):
    if "interpreter" in case.parts:
        continue
    lines = case.read_bytes().split(b"\n")
    current = None
    body = []
    def flush():
        global n
        if current is not None and body:
            (out / f"case{n:03}.mk").write_bytes(b"\n".join(body) + b"\n")
            n += 1
    for line in lines:
        if line.startswith(b"=== "):
            flush()
            words = line.split()
            current = None
            body = []
            if words[1] == b"stdin" or (words[1] == b"file" and len(words) > 2 and
                                       not words[2].decode().endswith(skip)):
                current = words[1]
        elif current is not None:
            body.append(line)
    flush()
print(f"{len(features)} feature seeds and {n} case seeds in {out}")
