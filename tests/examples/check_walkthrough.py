#!/usr/bin/env python3
"""Checks that the README says what the code does.

  start-road   runs the walk-through example as README command 1 does and
               compares what it prints with the README's output block
  attach-road  runs the README's attach pipeline (a stand-in host listening on
               a TCP port, the example given its URL) and compares likewise;
               the host must end once the example is done
  quotes       every C++ block of the README's walk-through is a fragment of the
               example's source
  loggers      the README names every logger the sources make

Exit status 0 when the check holds; 1 with what differs otherwise.
"""

import argparse
import difflib
import os
import re
import subprocess
import sys

# The README's output block follows this marker line.
OUTPUT_MARKER = "<!-- the output of varnu_example -->"
# The README shows the release build's paths.
README_INSTALLATION = "<repository>/build/release/installation"
WALKTHROUGH_HEADING = "## Using the library"
# Generous: a loaded machine, a sanitizer build, a host to start.
RUN_TIMEOUT_S = 240


def fail(text):
    print(text)
    sys.exit(1)


def readme_output(readme):
    lines = open(readme, encoding="utf-8").read().split("\n")
    try:
        start = lines.index(OUTPUT_MARKER) + 1
    except ValueError:
        fail("README: no line '%s'" % OUTPUT_MARKER)
    if start >= len(lines) or lines[start] != "```text":
        fail("README: the marker is not followed by a ```text block")
    end = lines.index("```", start + 1)
    return lines[start + 1:end]


def normalised(text, installation):
    out = []
    for line in text.rstrip("\n").split("\n"):
        # A debug build's version carries "-debug"; the README shows release.
        line = re.sub(r"^(varnu client library \S+?)-debug ", r"\1 ", line)
        out.append(line.replace(installation, README_INSTALLATION))
    return out


def compare(expected, actual, what):
    if expected == actual:
        print("%s: prints what the README shows (%d lines)" % (what, len(actual)))
        return
    diff = difflib.unified_diff(expected, actual, "README", what, lineterm="")
    fail("%s prints other than the README shows:\n%s" % (what, "\n".join(diff)))


def run(command, what):
    try:
        done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=RUN_TIMEOUT_S, universal_newlines=True)
    except subprocess.TimeoutExpired:
        fail("%s did not end within %d s" % (what, RUN_TIMEOUT_S))
    if done.returncode != 0:
        fail("%s: exit status %d\n%s%s" % (what, done.returncode, done.stdout, done.stderr))
    return done.stdout


def start_road(args):
    expected = readme_output(args.readme)
    actual = normalised(run([args.example], "varnu_example"), args.installation)
    compare(expected, actual, "varnu_example")


def attach_road(args):
    expected = readme_output(args.readme)
    # The README's pipeline, word for word but for the build's paths.
    pipeline = '"%s" --listen tcp://127.0.0.1:0 | { read url; "%s" "$url"; }' % (args.host, args.example)
    actual = normalised(run(["sh", "-c", pipeline], "the attach pipeline"), args.installation)
    if len(actual) < 2 or not re.match(r"^attaching to the host at tcp://127\.0\.0\.1:[0-9]+$", actual[1]):
        fail("the attach pipeline: line 2 does not name the URL:\n%s" % "\n".join(actual))
    # The only line that differs from the start road's.
    expected[1] = actual[1]
    compare(expected, actual, "the attach pipeline")


def code_blocks(text, language):
    blocks, block = [], None
    for line in text.split("\n"):
        if block is None and line.strip() == "```" + language:
            block = []
        elif block is not None and line.strip() == "```":
            blocks.append(block)
            block = None
        elif block is not None:
            block.append(line)
    return blocks


def quotes(args):
    readme = open(args.readme, encoding="utf-8").read()
    start = readme.find("\n" + WALKTHROUGH_HEADING)
    if start < 0:
        fail("README: no section '%s'" % WALKTHROUGH_HEADING)
    end = readme.find("\n## ", start + 1)
    section = readme[start:end if end >= 0 else len(readme)]
    source = [line.strip() for line in open(args.source, encoding="utf-8").read().split("\n")]
    blocks = code_blocks(section, "cpp")
    if not blocks:
        fail("README: the walk-through quotes no C++")
    for block in blocks:
        wanted = [line.strip() for line in block]
        if not any(source[i:i + len(wanted)] == wanted for i in range(len(source) - len(wanted) + 1)):
            fail("README quotes what %s does not hold:\n%s" % (args.source, "\n".join(block)))
    print("all %d C++ blocks of the walk-through are in %s" % (len(blocks), args.source))


def loggers(args):
    readme = open(args.readme, encoding="utf-8").read()
    names = set()
    for folder in args.folders:
        for root, _, files in os.walk(folder):
            for name in files:
                if name.endswith((".cpp", ".h")):
                    text = open(os.path.join(root, name), encoding="utf-8").read()
                    names.update(re.findall(r'getLogger\(\s*"([^"]+)"', text))
    if not names:
        fail("no loggers found under %s" % ", ".join(args.folders))
    missing = sorted(n for n in names if "`%s`" % n not in readme and '"%s"' % n not in readme)
    if missing:
        fail("the README does not name these loggers:\n  " + "\n  ".join(missing))
    print("the README names all %d loggers" % len(names))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--readme", required=True)
    commands = parser.add_subparsers(dest="command", required=True)
    for name, handler in (("start-road", start_road), ("attach-road", attach_road)):
        command = commands.add_parser(name)
        command.add_argument("--example", required=True)
        command.add_argument("--installation", required=True, help="the stand-in installation the example starts")
        if name == "attach-road":
            command.add_argument("--host", required=True)
        command.set_defaults(handler=handler)
    command = commands.add_parser("quotes")
    command.add_argument("--source", required=True)
    command.set_defaults(handler=quotes)
    command = commands.add_parser("loggers")
    command.add_argument("folders", nargs="+")
    command.set_defaults(handler=loggers)
    args = parser.parse_args()
    args.handler(args)


if __name__ == "__main__":
    main()
