#!/usr/bin/env python3
"""Checks that the README says what the code does.

  start-road     runs the walk-through example as README command 1 does and
                 compares what it prints with the README's output block
  attach-road    runs the README's attach pipeline (a stand-in host listening
                 on a TCP port, the example given its URL) and compares
                 likewise, its own line with the one the README shows; the
                 host must end once the example is done
  quotes         every C++ block of the README's walk-through is a fragment of
                 the example's source
  first-quotes   the README's first program is the source of examples/first,
                 word for word: its CMakeLists.txt and its main.cpp
  first-program  installs the build and runs the README's commands of the
                 first program as printed (but for the prefix), building it
                 against the installed package with CMake and with
                 pkg-config; each build prints what the README shows
  loggers        the logging document names every logger the sources make

Exit status 0 when the check holds; 1 with what differs otherwise.
"""

import argparse
import difflib
import os
import re
import shlex
import shutil
import stat
import subprocess
import sys

# The README's output block follows this marker line.
OUTPUT_MARKER = "<!-- the output of varnu_example -->"
# The attach road's own line (the one that differs from the start road's),
# with <port> for the port the host took.
ATTACH_MARKER = "<!-- the attach road's own line -->"
# The first program's output.
FIRST_OUTPUT_MARKER = "<!-- the output of first -->"
# The README shows the release build's paths.
README_INSTALLATION = "<repository>/build/release/installation"
WALKTHROUGH_HEADING = "## Using the library"
FIRST_HEADING = "## A first program"
# The prefix the README installs to; the check installs elsewhere.
README_PREFIX = "/opt/varnusdk"
# The README's install step, which the check replaces by installing the build
# under test.
README_INSTALL = ("cmake --preset release && cmake --build --preset release && "
                  "cmake --install build/release --prefix " + README_PREFIX)
# Generous: a loaded machine, a sanitizer build, a host to start.
RUN_TIMEOUT_S = 240


def fail(text):
    print(text)
    sys.exit(1)


def marked_block(readme, marker):
    """The lines of the ```text block that follows the marker line."""
    lines = open(readme, encoding="utf-8").read().split("\n")
    try:
        start = lines.index(marker) + 1
    except ValueError:
        fail("README: no line '%s'" % marker)
    if start >= len(lines) or lines[start] != "```text":
        fail("README: '%s' is not followed by a ```text block" % marker)
    end = lines.index("```", start + 1)
    return lines[start + 1:end]


def readme_output(readme):
    return marked_block(readme, OUTPUT_MARKER)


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


def run(command, what, **options):
    try:
        done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=RUN_TIMEOUT_S, universal_newlines=True, **options)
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
    own = marked_block(args.readme, ATTACH_MARKER)
    if len(own) != 1 or "<port>" not in own[0]:
        fail("README: the attach road's own line is not one line with <port>:\n%s" % "\n".join(own))
    pattern = "^" + re.escape(own[0]).replace(re.escape("<port>"), "[0-9]+") + "$"
    if len(actual) < 2 or not re.match(pattern, actual[1]):
        fail("the attach pipeline: line 2 is not the README's '%s':\n%s" % (own[0], "\n".join(actual)))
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


def readme_section(readme, heading):
    text = open(readme, encoding="utf-8").read()
    start = text.find("\n" + heading + "\n")
    if start < 0:
        fail("README: no section '%s'" % heading)
    end = text.find("\n## ", start + 1)
    return text[start:end if end >= 0 else len(text)]


def quotes(args):
    section = readme_section(args.readme, WALKTHROUGH_HEADING)
    source = [line.strip() for line in open(args.source, encoding="utf-8").read().split("\n")]
    blocks = code_blocks(section, "cpp")
    if not blocks:
        fail("README: the walk-through quotes no C++")
    for block in blocks:
        wanted = [line.strip() for line in block]
        if not any(source[i:i + len(wanted)] == wanted for i in range(len(source) - len(wanted) + 1)):
            fail("README quotes what %s does not hold:\n%s" % (args.source, "\n".join(block)))
    print("all %d C++ blocks of the walk-through are in %s" % (len(blocks), args.source))


def first_quotes(args):
    section = readme_section(args.readme, FIRST_HEADING)
    for language, name in (("cmake", "CMakeLists.txt"), ("cpp", "main.cpp")):
        blocks = code_blocks(section, language)
        if len(blocks) != 1:
            fail("README: the first program shows %d ```%s blocks, not one (%s)" % (len(blocks), language, name))
        source = open(os.path.join(args.source, name), encoding="utf-8").read().rstrip("\n").split("\n")
        if blocks[0] != source:
            diff = difflib.unified_diff(source, blocks[0], name, "README", lineterm="")
            fail("the README's %s is not examples/first's:\n%s" % (name, "\n".join(diff)))
    print("the README shows the first program's CMakeLists.txt and main.cpp as they are")


def write_compiler(path, compiler, flags):
    """A compiler on the PATH that adds flags: the build under test may carry
    a sanitizer, whose runtime a program that links it needs too."""
    with open(path, "w", encoding="utf-8") as out:
        out.write("#!/bin/sh\nexec %s \"$@\" %s\n" % (shlex.quote(compiler), " ".join(shlex.quote(f) for f in flags)))
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)


def first_program(args):
    section = readme_section(args.readme, FIRST_HEADING)
    expected = marked_block(args.readme, FIRST_OUTPUT_MARKER)
    blocks = code_blocks(section, "sh")
    if not blocks or blocks[0] != [README_INSTALL]:
        fail("README: the first program's first command is not the install step '%s'" % README_INSTALL)

    shutil.rmtree(args.work, ignore_errors=True)
    prefix = os.path.join(args.work, "prefix")
    run([args.cmake, "--install", args.build, "--prefix", prefix], "installing the build")
    # The README's folder "first" with its two files.
    shutil.copytree(args.source, os.path.join(args.work, "first"))
    tools = os.path.join(args.work, "tools")
    os.makedirs(tools)
    write_compiler(os.path.join(tools, "c++"), args.cxx, args.flags.split() + ["-Wall", "-Wextra", "-Werror"])
    environment = dict(os.environ)
    environment["PATH"] = tools + os.pathsep + environment.get("PATH", "")
    environment["CXX"] = os.path.join(tools, "c++")
    for variable in ("PKG_CONFIG_PATH", "LD_LIBRARY_PATH", "CMAKE_PREFIX_PATH", "CXXFLAGS", "LDFLAGS"):
        environment.pop(variable, None)

    runs = 0
    for block in blocks[1:]:
        script = "\n".join(block).replace(README_PREFIX, prefix)
        what = "the README's commands\n  " + "\n  ".join(block) + "\n"
        output = run(["sh", "-e", "-c", script], what, cwd=args.work, env=environment)
        # A block that runs the program prints its output alone.
        if any(line.startswith("first/") for line in block):
            compare(expected, output.rstrip("\n").split("\n"), what)
            runs += 1
    if runs != 2:
        fail("README: the first program is run %d times, not twice (built with CMake, with pkg-config)" % runs)


def loggers(args):
    doc = open(args.doc, encoding="utf-8").read()
    names = set()
    for folder in args.folders:
        for root, _, files in os.walk(folder):
            for name in files:
                if name.endswith((".cpp", ".h")):
                    text = open(os.path.join(root, name), encoding="utf-8").read()
                    names.update(re.findall(r'getLogger\(\s*"([^"]+)"', text))
    if not names:
        fail("no loggers found under %s" % ", ".join(args.folders))
    missing = sorted(n for n in names if "`%s`" % n not in doc and '"%s"' % n not in doc)
    if missing:
        fail("%s does not name these loggers:\n  %s" % (args.doc, "\n  ".join(missing)))
    print("%s names all %d loggers" % (args.doc, len(names)))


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
    command = commands.add_parser("first-quotes")
    command.add_argument("--source", required=True, help="the first program's folder")
    command.set_defaults(handler=first_quotes)
    command = commands.add_parser("first-program")
    command.add_argument("--source", required=True, help="the first program's folder")
    command.add_argument("--build", required=True, help="the build to install")
    command.add_argument("--work", required=True, help="a scratch folder, made afresh")
    command.add_argument("--cmake", required=True)
    command.add_argument("--cxx", required=True, help="the compiler the build used")
    command.add_argument("--flags", default="", help="the build's sanitizer flags, which the program needs too")
    command.set_defaults(handler=first_program)
    command = commands.add_parser("loggers")
    command.add_argument("--doc", required=True, help="the document that lists the loggers")
    command.add_argument("folders", nargs="+")
    command.set_defaults(handler=loggers)
    args = parser.parse_args()
    args.handler(args)


if __name__ == "__main__":
    main()
