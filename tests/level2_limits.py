#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks PostScript files against two of Level 2's implementation limits,
which printers have and Ghostscript does not enforce: a string of at most
65,535 characters, and an operand stack of at most 500 objects, on which a
printer's scanner gathers what stands between [ and ], << and >>, and { and
} (one object for each, nested ones together).  Prints each place that
passes one and exits 1; the files are named as arguments."""
import re
import sys

TOKEN = re.compile(rb"%[^\r\n]*|\((?:\\.|[^\\()]|\((?:\\.|[^\\()])*\))*\)|<<|>>|<[0-9A-Fa-f\s]*>|"
                   rb"[\[\]{}]|/?[^\s()<>\[\]{}/%]+")
OPEN = {b"[": b"]", b"<<": b">>", b"{": b"}"}
STACK_LIMIT, STRING_LIMIT = 500, 65535


def check(path):
    text = open(path, "rb").read().rstrip(b"\x1e")
    faults = []
    open_counts = []  # for each open construct: its objects so far, its mark included
    opened = []  # and which it is
    for match in TOKEN.finditer(text):
        token = match.group()
        line = text.count(b"\n", 0, match.start()) + 1
        if token.startswith(b"%"):
            continue
        if token.startswith(b"(") and len(token) - 2 > STRING_LIMIT:
            faults.append("%s:%d: a string of %d characters" % (path, line, len(token) - 2))
        # (inside a procedure, [ ] << >> are names like any other: a pdfmark's
        # [ has no ] there)
        in_procedure = bool(opened) and opened[-1] == b"{"
        if token in OPEN and not (in_procedure and token != b"{"):
            if open_counts:
                open_counts[-1] += 1
            open_counts.append(1)
            opened.append(token)
        elif open_counts and token == OPEN[opened[-1]]:
            open_counts.pop()
            opened.pop()
        elif open_counts:
            open_counts[-1] += 1
        if sum(open_counts) > STACK_LIMIT:
            faults.append("%s:%d: %d objects on the operand stack" % (path, line, sum(open_counts)))
            open_counts = [0 for _ in open_counts]  # one report for each run past the limit
    return faults


faults = [fault for path in sys.argv[1:] for fault in check(path)]
print("\n".join(faults) if faults else "within Level 2's limits: " + " ".join(sys.argv[1:]))
sys.exit(1 if faults else 0)
