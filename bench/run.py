#!/usr/bin/env python3
"""Measures a whole drivetab run against the programs a user would otherwise
reach for, and prints one table.

For the largest image (65,536 data bytes: 260 S2 records of 252 bytes and one
of 16, then a 300-byte trailer) and a mid-size one, it runs side by side:

  drivetab   loading, listing and saving the image, with "S" on standard input
  floor      the least any safe save must do (bench/floor.c): read the image,
             write it to a new file in the same directory, flush it, rename
             it over the output and flush the directory
  cp         a copy of the same image file
  objcopy    -I srec -O srec on the same S2 data as a plain S-record file
  srec_cat   the same plain file rewritten
  dd fsync   a copy of the image flushed to the disk once (conv=fsync): not a
             peer, it shows what one of the save's two flushes costs here

and reports for each the median wall time and its ratios to the floor's and
to cp's (hyperfine, all programs in turn in every round), the instructions of
the whole process (callgrind), its system requests (strace -c -f), the
requests on the image and output files (strace -y), and its peak memory and
page faults with address randomisation off (setarch -R, /usr/bin/time).
drivetab starts every run from a fresh copy of the image; every program writes
a new output file (with --replace, over the one of its previous run); what a
preparation wrote is flushed to the disk before the run; standard output goes
to /dev/null. It then shows where drivetab's instructions go on the largest
image, and, given the microbenchmark (--microbench), the instructions per hex
digit of the reader's decoder and of the pair table alone. Missing tools are
installed from Debian's packages.

Then it runs --check, --list and --list --json over 1,000 copies of the
largest image in one process (--many N), beside the read floor (bench/floor.c
--read: each file opened, its size asked for, read to its end into one
buffer and closed, the least that any look does) and cat of the same files to
/dev/null in the same rounds, and shows their wall time against the read
floor's, the instructions per image (with those of memset and memcpy counted
apart) and the peak memory for a few images and for all of them; and
--set -i over 100 copies in one process beside a shell loop that runs the
save's floor once for each copy; and --check and --list of the largest image
with 1 GiB more trailer (a sparse file) beside the same looks with its
300-byte trailer, their wall time and their peak memory from the file and
through a pipe. With --only-many it measures only these, and needs none of
the tools that only the whole run's table uses.

Usage: bench/run.py --build BUILD_DIR [--microbench PROGRAM] [--runs N] [--rounds N]
                    [--scratch DIR] [--replace] [--many N] [--only-many]
(or: cmake --build BUILD_DIR --target bench, or --target bench-many for
--only-many)
"""

import argparse
import datetime
import json
import os
import re
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile

# Tool -> the Debian package that provides it.
TOOLS = {
    "hyperfine": "hyperfine",
    "srec_cat": "srecord",
    "valgrind": "valgrind",
    "strace": "strace",
    "objcopy": "binutils",
    "/usr/bin/time": "time",
    "setarch": "util-linux",
}
# Those that the options' run over many images needs.
MANY_TOOLS = ("hyperfine", "valgrind", "/usr/bin/time", "setarch")

# Image sizes: (label, data bytes). Records of 252 data bytes; the last one
# carries the remainder.
SIZES = [("largest", 65536), ("mid", 32768)]
RECORD_SIZE = 252
PLAIN_RECORD_SIZE = 251  # the most that one line of a plain S-record file holds
TRAILER_BYTES = 300

# drivetab's budgets, all on the largest image but the wall time, which holds
# on both: against the floor measured in the same run.
BUDGET_INSTRUCTIONS = 450_000
BUDGET_FLOOR_RATIO = 1.10
BUDGET_REQUESTS = 64
BUDGET_PEAK_OVER_FLOOR_MIB = 0.3
BUDGET_FAULTS_OVER_FLOOR = 30
BUDGET_DIGIT_INSTRUCTIONS = 1.5
# The options over many copies of the largest image in one run: wall time as a
# ratio to the read floor's in the same rounds, and a peak memory that does not
# grow with the number of images (MiB of the largest count over that of a few
# images).
MANY_IMAGES = 1000
BUDGET_MANY_FLOOR_RATIO = {"--check": 2.7, "--list": 3.1, "--list --json": 3.1}
BUDGET_PEAK_GROWTH_MIB = 0.1
# --set -i over many copies of the largest image in one process, against a
# shell loop that runs the save's floor once for each copy, in the same rounds.
IN_PLACE_IMAGES = 100
BUDGET_IN_PLACE_LOOP_RATIO = 0.95
# A look at an image whose trailer is 1 GiB long (a sparse file): the trailer
# is counted, not kept, so the look's wall time stays within this many times
# that of the same look with the 300-byte trailer, in the same rounds, and its
# peak memory within this many MiB, from the file and through a pipe.
LONG_TRAILER_BYTES = 1 << 30
BUDGET_LONG_TRAILER_RATIO = 1.2
BUDGET_LONG_TRAILER_PEAK_MIB = 0.1
# The C library's block fills and copies, whose instructions the table of the
# options shows apart: callgrind counts each step of a "rep stos" or "rep movs"
# as one instruction, so that filling or copying a large block seems to cost
# far more than its time.
BLOCK_FUNCTIONS = re.compile(r"mem(?:set|cpy|move)")


def fail(message):
    sys.exit(f"bench: {message}")


def install_missing_tools(tools):
    missing = sorted({TOOLS[tool] for tool in tools if shutil.which(tool) is None})
    if not missing:
        return
    if os.geteuid() == 0:
        prefix = []
    elif shutil.which("sudo"):
        prefix = ["sudo"]
    else:
        fail("missing Debian packages, install them first: " + " ".join(missing))
    print("bench: installing " + " ".join(missing), flush=True)
    environment = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    subprocess.run(prefix + ["apt-get", "update", "-qq"], check=True, env=environment)
    subprocess.run(prefix + ["apt-get", "install", "-y", "-qq", "--no-install-recommends"] + missing,
                   check=True, env=environment)


class Program:
    """One measured program: the command (run in the size's directory) and
    the shell command that gives it fresh input before each run."""

    def __init__(self, name, argv, prepare, stdin=None):
        self.name = name
        self.argv = argv
        self.prepare = prepare
        self.stdin = stdin

    def shell_command(self):
        command = " ".join(shlex.quote(a) for a in self.argv)
        if self.stdin:
            command += " < " + shlex.quote(self.stdin)
        return command

    def run(self, workdir, prefix=()):
        """Runs the program once under prefix (a measuring tool); returns the
        completed process with the tool's standard error."""
        subprocess.run(self.prepare, shell=True, cwd=workdir, check=True)
        with open(self.stdin or os.devnull, "rb") as source:
            return subprocess.run(list(prefix) + self.argv, cwd=workdir, stdin=source,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def make_inputs(sample, workdir, data_bytes):
    image = os.path.join(workdir, "image.src")
    plain = os.path.join(workdir, "plain.srec")
    common = ["--data-bytes", str(data_bytes)]
    subprocess.run([sample] + common + ["--record-size", str(RECORD_SIZE),
                    "--trailer-bytes", str(TRAILER_BYTES), image], check=True)
    subprocess.run([sample] + common + ["--record-size", str(PLAIN_RECORD_SIZE), "--plain", plain],
                   check=True)
    return os.path.getsize(image)


def programs_for(drivetab, floor, answers, replace):
    """The measured programs. Each writes a new output file, or with replace
    one left by its previous run. Each preparation ends by flushing what it
    changed ("sync FILE..." makes the files and the file system's journal
    stable), so that a program that flushes does not also pay for writing out
    the preparation's leftovers."""

    def fresh(output, *inputs):
        # The output is removed, or kept (created empty before the first run)
        # and flushed with the rest.
        first = f"touch {output}" if replace else f"rm -f {output}"
        kept = [output] if replace else []
        return " && ".join([first] + [f"cp {a} {b}" for a, b in inputs] +
                           ["sync " + " ".join([b for _, b in inputs] + kept + ["."])])

    return [
        Program("drivetab", [drivetab, "image"], fresh("image.new", ("image.src", "image")),
                stdin=answers),
        Program("floor", [floor, "image.src", "floored"], fresh("floored")),
        Program("cp", ["cp", "image.src", "copy"], fresh("copy")),
        # Not a peer: a copy flushed to the disk once, which shows what a
        # flush costs on this machine (drivetab's save makes two).
        Program("dd fsync", ["dd", "if=image.src", "of=flushed", "bs=256K", "conv=fsync",
                             "status=none"], fresh("flushed")),
        Program("objcopy", ["objcopy", "-I", "srec", "-O", "srec", "plain.srec", "objcopy.srec"],
                fresh("objcopy.srec")),
        Program("srec_cat", ["srec_cat", "plain.srec", "-o", "srec_cat.srec"],
                fresh("srec_cat.srec")),
    ]


def wall_times(programs, workdir, runs, rounds):
    """Median wall time of each program in seconds. The runs are split into
    rounds, each of which runs every program in turn, so that a slow phase of
    a shared machine falls on all of them alike."""
    times = {p.name: [] for p in programs}
    per_round = max(runs // rounds, 3)
    for round_number in range(rounds):
        export = os.path.join(workdir, f"hyperfine-{round_number}.json")
        command = ["hyperfine", "--style", "basic", "--warmup", "3", "--runs", str(per_round),
                   "--output", "null", "--export-json", export]
        for p in programs:
            command += ["--prepare", p.prepare]
        command += [p.shell_command() for p in programs]
        done = subprocess.run(command, cwd=workdir, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, text=True)
        if done.returncode != 0:
            fail("hyperfine failed:\n" + done.stderr)
        with open(export) as f:
            for program, result in zip(programs, json.load(f)["results"]):
                if any(code != 0 for code in result.get("exit_codes", [0])):
                    fail(f"{program.name} failed during the timing runs")
                times[program.name] += result["times"]
    return {name: statistics.median(values) for name, values in times.items()}


def collected(done, name):
    """The instruction count of a callgrind run."""
    match = re.search(rb"Collected : (\d+)", done.stderr)
    if done.returncode != 0 or not match:
        hint = ""
        if b"debuginfo" in done.stderr:
            hint = ("\nThis valgrind cannot read the build's debug information (clang's "
                    "DWARF 5); configure with -DCMAKE_CXX_FLAGS=-gdwarf-4.")
        fail(f"callgrind run of {name} failed:\n" + done.stderr.decode(errors="replace") + hint)
    return int(match.group(1))


def instructions(program, workdir):
    """The instructions of the whole process, and the callgrind file."""
    out = os.path.join(workdir, f"callgrind-{program.name.replace(' ', '-')}.out")
    done = program.run(workdir, ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out])
    return collected(done, program.name), out


def block_instructions(callgrind_out):
    """The instructions that a callgrind file counts in the C library's memset,
    memcpy and memmove (under whichever names its variants for this CPU take)."""
    done = subprocess.run(["callgrind_annotate", "--inclusive=no", "--threshold=100",
                           callgrind_out], capture_output=True, text=True)
    if done.returncode != 0:
        fail("callgrind_annotate failed:\n" + done.stderr)
    total = 0
    for line in done.stdout.splitlines():
        match = re.match(r"\s*([\d,]+) .*:(\w+)(?:\(| \[)", line)
        if match and BLOCK_FUNCTIONS.search(match.group(2)):
            total += int(match.group(1).replace(",", ""))
    return total


# drivetab's parts: the functions whose instructions (with those of every
# function they call) the breakdown shows, and what it calls them.
PARTS = [("loadImage", "load"), ("decodeHexBytes", "  of which decoding the data text"),
         ("editMenu", "menu, with the listing"), ("listDrives", "  of which the listing"),
         ("saveImage", "save"), ("listImagePieces", "  of which listing the pieces")]


def where_instructions_go(callgrind_out, total):
    """drivetab's instructions by part, from its callgrind file: the parts,
    then the process's start before main (the loader and the C library)."""
    done = subprocess.run(["callgrind_annotate", "--inclusive=yes", "--threshold=100",
                           callgrind_out], capture_output=True, text=True)
    costs = {}
    for line in done.stdout.splitlines():
        match = re.match(r"\s*([\d,]+) .*:(\w+)(?:\(| \[)", line)
        if match and match.group(2) not in costs:
            costs[match.group(2)] = int(match.group(1).replace(",", ""))
    parts = [(label, costs[name]) for name, label in PARTS if name in costs]
    if "main" in costs:
        parts.append(("everything but main (loader, C library)", total - costs["main"]))
    return parts


def decoder_instructions(microbench, workdir):
    """Instructions per hex digit of the reader's decoder and of the pair
    table, from the microbenchmark's fixed number of passes over the largest
    image's data text under callgrind."""
    found = {}
    for case in ("reader", "pairTable"):
        out = os.path.join(workdir, f"callgrind-decode-{case}.out")
        done = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out,
                               "--toggle-collect=*decodeDataText*", microbench,
                               f"--benchmark_filter=^decode/{case}/", "--benchmark_format=json"],
                              capture_output=True)
        count = collected(done, "the microbenchmark")
        result = json.loads(done.stdout)["benchmarks"][0]
        found[case] = count / (result["iterations"] * result["hex_digits"])
    return found


def system_requests(program, workdir):
    """All system requests of the process, and those naming a file in
    workdir (by path or, through strace -y, by descriptor)."""
    summary = os.path.join(workdir, "strace-summary.txt")
    done = program.run(workdir, ["strace", "-c", "-f", "-o", summary])
    if done.returncode != 0:
        fail(f"strace run of {program.name} failed")
    with open(summary) as f:
        total = [line.split() for line in f if line.rstrip().endswith(" total")]
    if not total:
        fail(f"no strace summary for {program.name}")

    trace = os.path.join(workdir, "strace-trace.txt")
    absolute = Program(program.name, [absolute_in(workdir, a) for a in program.argv],
                       program.prepare, program.stdin)
    absolute.run(workdir, ["strace", "-f", "-y", "-o", trace])
    # A request on those files names one as a path argument ("...") or, with
    # -y, as a descriptor (<...>). Text that merely mentions a path does not
    # count, nor does the working directory shown for AT_FDCWD.
    names = re.compile(r'["<]' + re.escape(workdir) + r'(/[^"<>]*)?[">]')
    with open(trace, errors="replace") as f:
        on_files = sum(1 for line in f if "execve(" not in line and
                       names.search(re.sub(r"AT_FDCWD<[^>]*>", "AT_FDCWD", line)))
    return int(total[0][3]), on_files


def absolute_in(workdir, argument):
    """The argument as an absolute path when it names a file of workdir (or
    its output), so that strace shows every request on those files."""
    if argument.startswith("-") or os.path.isabs(argument) or "/" in argument:
        return argument
    if argument in ("image", "image.src", "floored", "copy", "plain.srec", "objcopy.srec",
                    "srec_cat.srec"):
        return os.path.join(workdir, argument)
    if argument.startswith(("if=", "of=")):
        return argument[:3] + os.path.join(workdir, argument[3:])
    return argument


def memory_and_faults(program, workdir):
    """Median peak memory (MiB) and page faults of five runs with address
    randomisation off, so that the program's pages fall alike every time."""
    out = os.path.join(workdir, "time.txt")
    peaks, faults = [], []
    for _ in range(5):
        done = program.run(workdir, ["setarch", "-R", "/usr/bin/time", "-f", "%M %R %F", "-o",
                                     out])
        if done.returncode != 0:
            fail(f"time run of {program.name} failed")
        with open(out) as f:
            peak, minor, major = f.read().split()[-3:]
        peaks.append(int(peak))
        faults.append(int(minor) + int(major))
    return statistics.median(peaks) / 1024, statistics.median(faults)


def largest_copies(sample, workdir, count):
    """The largest image in workdir (image.src) and count copies of it under
    copies/, flushed to the disk; returns the image's path and the copies'
    names relative to workdir."""
    os.makedirs(os.path.join(workdir, "copies"))
    image = os.path.join(workdir, "image.src")
    subprocess.run([sample, "--data-bytes", "65536", "--record-size", str(RECORD_SIZE),
                    "--trailer-bytes", str(TRAILER_BYTES), image], check=True)
    names = [f"copies/{i:04}" for i in range(count)]
    for name in names:
        shutil.copyfile(image, os.path.join(workdir, name))
    subprocess.run(["sync"], check=True)
    return image, names


def many_images(drivetab, floor, sample, scratch, count, runs, rounds):
    """The options over count copies of the largest image in one run, beside
    the read floor and cat of the same files to /dev/null: rows of the median
    wall time (all in turn in every round) and its ratios to the read floor's
    and to cat's, the instructions of the whole process per image (one
    process: no children to trace) without and in memset and memcpy, and the
    peak memory for a few images and for count."""
    workdir = os.path.join(scratch, "many")
    image, names = largest_copies(sample, workdir, count)
    few = names[:10]
    modes = [("--check", ["--check"]), ("--list", ["--list"]), ("--list --json", ["--list", "--json"])]
    programs = [(label, Program("drivetab " + label, [drivetab, *options], ":"))
                for label, options in modes]
    programs += [("read floor", Program("read floor", [floor, "--read"], ":")),
                 ("cat", Program("cat", ["cat"], ":"))]
    on_all = [Program(p.name, p.argv + names, ":") for _, p in programs]
    medians = wall_times(on_all, workdir, runs, rounds)
    rows = []
    for (label, program), all_of_them in zip(programs, on_all):
        count_all, callgrind_out = instructions(all_of_them, workdir)
        blocks = block_instructions(callgrind_out)
        peak_few, _ = memory_and_faults(Program(program.name, program.argv + few, ":"), workdir)
        peak, _ = memory_and_faults(all_of_them, workdir)
        rows.append({"program": program.name, "mode": label,
                     "median_ms": medians[program.name] * 1000,
                     "floor_ratio": medians[program.name] / medians["read floor"],
                     "cat_ratio": medians[program.name] / medians["cat"],
                     "per_image": (count_all - blocks) / count, "blocks_per_image": blocks / count,
                     "peak_few": peak_few, "peak": peak})
    return rows, len(few), os.path.getsize(image)


def in_place_many(drivetab, floor, sample, scratch, count, runs, rounds):
    """--set -i over count copies of the largest image in one process, and a
    shell loop that runs the save's floor (bench/floor.c INPUT OUTPUT, here
    each copy over itself) once for each copy, all in turn in every round:
    the median wall time of each and the ratio of drivetab's to the loop's."""
    workdir = os.path.join(scratch, "in-place")
    _, names = largest_copies(sample, workdir, count)
    # The same edit each time: every run still saves every copy whole.
    edited = Program("drivetab --set -i", [drivetab, "--set", "7:cyl=830", "-i", *names], "sync .")
    loop = Program("floor loop", ["sh", "-c", 'for f; do "$0" "$f" "$f" || exit; done', floor,
                                  *names], "sync .")
    medians = wall_times([edited, loop], workdir, runs, rounds)
    return {"drivetab_ms": medians[edited.name] * 1000, "loop_ms": medians[loop.name] * 1000,
            "ratio": medians[edited.name] / medians[loop.name], "count": count}


def show_in_place(result):
    print(f"\n--set -i over {result['count']} copies of the largest image in one process, beside "
          f"a shell loop of the save's floor for each copy:")
    print(f"  drivetab --set -i {result['drivetab_ms']:.1f} ms, floor loop "
          f"{result['loop_ms']:.1f} ms")
    limit = BUDGET_IN_PLACE_LOOP_RATIO
    verdict = "holds" if result["ratio"] <= limit else (
        f"misses by {100 * (result['ratio'] / limit - 1):.0f}%")
    name = f"--set -i wall time <= {limit} x the floor loop's"
    print(f"  {name:<48} {result['ratio']:>10.2f}  {verdict}")


def piped_peak(drivetab, look, image, workdir):
    """Median peak memory (MiB) of five runs of the look at standard input, fed
    the image through a pipe by cat: the look's own peak, not cat's."""
    out = os.path.join(workdir, "time.txt")
    script = ('image=$1 out=$2; shift 2; '
              'cat "$image" | exec setarch -R /usr/bin/time -f %M -o "$out" "$@" -')
    peaks = []
    for _ in range(5):
        done = subprocess.run(["sh", "-c", script, "sh", image, out, drivetab, *look],
                              cwd=workdir, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if done.returncode != 0:
            fail("piped look failed: " + done.stderr.decode(errors="replace"))
        with open(out) as f:
            peaks.append(int(f.read().split()[-1]))
    return statistics.median(peaks) / 1024


def long_trailer(drivetab, sample, scratch, runs, rounds):
    """--check and --list of the largest image with its 300-byte trailer and
    of the same image with 1 GiB more trailer (sparse), all in turn in every
    round: for each look the wall-time ratio of the long one to the short one,
    and the peak memory of both from the file and through a pipe."""
    workdir = os.path.join(scratch, "trailer")
    os.makedirs(workdir)
    short = os.path.join(workdir, "short.img")
    subprocess.run([sample, "--data-bytes", "65536", "--record-size", str(RECORD_SIZE),
                    "--trailer-bytes", str(TRAILER_BYTES), short], check=True)
    long_image = os.path.join(workdir, "long.img")
    shutil.copyfile(short, long_image)
    os.truncate(long_image, os.path.getsize(short) + LONG_TRAILER_BYTES)
    looks = [("--check", ["--check"]), ("--list", ["--list"])]
    programs = {(label, name): Program(f"drivetab {label} {name}", [drivetab, *look, name], ":")
                for label, look in looks for name in ("short.img", "long.img")}
    medians = wall_times(list(programs.values()), workdir, runs, rounds)
    rows = []
    for label, look in looks:
        short_run, long_run = programs[(label, "short.img")], programs[(label, "long.img")]
        rows.append({"look": label,
                     "ratio": medians[long_run.name] / medians[short_run.name],
                     "short_ms": medians[short_run.name] * 1000,
                     "long_ms": medians[long_run.name] * 1000,
                     "short_peak": memory_and_faults(short_run, workdir)[0],
                     "long_peak": memory_and_faults(long_run, workdir)[0],
                     "short_piped": piped_peak(drivetab, look, short, workdir),
                     "long_piped": piped_peak(drivetab, look, long_image, workdir)})
    return rows


def show_long_trailer(rows):
    print(f"\nlooks at the largest image with its {TRAILER_BYTES}-byte trailer and with "
          f"{LONG_TRAILER_BYTES >> 30} GiB more (sparse), in the same rounds:")
    print(f"  {'look':<10} {'short ms':>9} {'long ms':>9} {'x short':>8} {'peak MiB':>9} "
          f"{'long':>6} {'piped':>6} {'long':>6}")
    for r in rows:
        print(f"  {r['look']:<10} {r['short_ms']:>9.2f} {r['long_ms']:>9.2f} {r['ratio']:>8.2f} "
              f"{r['short_peak']:>9.2f} {r['long_peak']:>6.2f} {r['short_piped']:>6.2f} "
              f"{r['long_piped']:>6.2f}")
    for r in rows:
        checks = [(f"{r['look']} wall time <= {BUDGET_LONG_TRAILER_RATIO} x the short one's",
                   r["ratio"] <= BUDGET_LONG_TRAILER_RATIO, f"{r['ratio']:.2f}"),
                  (f"{r['look']} peak <= short's + {BUDGET_LONG_TRAILER_PEAK_MIB} MiB",
                   r["long_peak"] <= r["short_peak"] + BUDGET_LONG_TRAILER_PEAK_MIB,
                   f"{r['long_peak'] - r['short_peak']:+.2f}"),
                  (f"  the same through a pipe",
                   r["long_piped"] <= r["short_piped"] + BUDGET_LONG_TRAILER_PEAK_MIB,
                   f"{r['long_piped'] - r['short_piped']:+.2f}")]
        for name, holds, figure in checks:
            print(f"  {name:<48} {figure:>10}  {'holds' if holds else 'MISSES'}")


def file_system_of(path):
    done = subprocess.run(["findmnt", "-n", "-o", "FSTYPE", "--target", path],
                          capture_output=True, text=True)
    return done.stdout.strip() or "unknown"


def cpu_model():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return "unknown CPU"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", required=True, help="build directory with drivetab")
    parser.add_argument("--microbench", help="drivetab_microbench, for the decoder's instructions")
    parser.add_argument("--runs", type=int, default=300, help="timed runs per program and size")
    parser.add_argument("--rounds", type=int, default=10, help="rounds the runs are split into")
    parser.add_argument("--scratch", help="directory for the inputs and outputs "
                        "(default: a new one in the build directory, on its disk)")
    parser.add_argument("--many", type=int, default=MANY_IMAGES,
                        help="copies of the largest image for the options' run (0: none)")
    parser.add_argument("--only-many", action="store_true",
                        help="measure only the options over many images")
    parser.add_argument("--replace", action="store_true",
                        help="let every program replace the output of its previous run "
                        "(default: every run writes a new file)")
    args = parser.parse_args()

    build = os.path.abspath(args.build)
    drivetab = os.path.join(build, "drivetab")
    sample = os.path.join(build, "drivetab-sample-image")
    floor = os.path.join(build, "drivetab_floor")
    for path in (drivetab, sample):
        if not os.access(path, os.X_OK):
            fail(f"{path} is missing: build the project first")
    if not os.access(floor, os.X_OK):
        fail(f"{floor} is missing: build it first (cmake --build {args.build} --target "
             "drivetab_floor)")
    install_missing_tools(MANY_TOOLS if args.only_many else TOOLS)

    base = args.scratch or build
    os.makedirs(base, exist_ok=True)
    scratch = tempfile.mkdtemp(prefix="bench-", dir=base)
    answers = os.path.join(scratch, "answers")
    with open(answers, "w") as f:
        f.write("S\n")

    rows, parts = [], []
    for label, data_bytes in [] if args.only_many else SIZES:
        workdir = os.path.join(scratch, label)
        os.mkdir(workdir)
        size = make_inputs(sample, workdir, data_bytes)
        programs = programs_for(drivetab, floor, answers, args.replace)
        print(f"bench: {label} image ({size:,} bytes): timing ...", file=sys.stderr, flush=True)
        medians = wall_times(programs, workdir, args.runs, args.rounds)
        print(f"bench: {label} image: instructions, requests, memory ...", file=sys.stderr,
              flush=True)
        for p in programs:
            requests, on_files = system_requests(p, workdir)
            count, callgrind_out = instructions(p, workdir)
            peak, faults = memory_and_faults(p, workdir)
            rows.append({
                "image": label, "size": size, "program": p.name,
                "median_ms": medians[p.name] * 1000,
                "floor_ratio": medians[p.name] / medians["floor"],
                "ratio": medians[p.name] / medians["cp"],
                "instructions": count, "requests": requests, "on_files": on_files,
                "peak_mib": peak, "faults": faults,
            })
            if p.name == "drivetab" and label == "largest":
                parts = where_instructions_go(callgrind_out, count)
    decoder = None
    if args.microbench and not args.only_many:
        decoder = decoder_instructions(args.microbench, scratch)
    many = None
    if args.many:
        print(f"bench: {args.many:,} copies of the largest image in one run ...", file=sys.stderr,
              flush=True)
        many = many_images(drivetab, floor, sample, scratch, args.many, args.runs // 10 or 3,
                           args.rounds)
    in_place = None
    if args.many:
        print(f"bench: --set -i over {IN_PLACE_IMAGES} copies of the largest image ...",
              file=sys.stderr, flush=True)
        in_place = in_place_many(drivetab, floor, sample, scratch, IN_PLACE_IMAGES,
                                 args.runs // 10 or 3, args.rounds)
    trailer = None
    if args.many:
        print("bench: looks at an image with a trailer of 1 GiB ...", file=sys.stderr,
              flush=True)
        trailer = long_trailer(drivetab, sample, scratch, args.runs // 10 or 3, args.rounds)
    shutil.rmtree(scratch)
    if args.only_many:
        if many:
            show_many(*many, args.many)
        if in_place:
            show_in_place(in_place)
        if trailer:
            show_long_trailer(trailer)
        return

    sizes = ", ".join(f"{label} {next(r['size'] for r in rows if r['image'] == label):,} bytes"
                      for label, _ in SIZES)
    print(f"drivetab bench, {datetime.date.today().isoformat()}: {os.cpu_count()} x {cpu_model()}; "
          f"scratch on {file_system_of(base)}")
    outputs = "replaces the previous run's" if args.replace else "writes a new"
    print(f"images: {sizes}; every run {outputs} output file; wall time: median of "
          f"{args.runs} runs through sh, its start-up subtracted\n")
    header = ("image", "program", "median ms", "x floor", "x cp", "instructions", "requests",
              "on files", "peak MiB", "faults")
    line = "{:<8} {:<9} {:>9} {:>7} {:>5} {:>12} {:>8} {:>8} {:>8} {:>6}"
    print(line.format(*header))
    for r in rows:
        print(line.format(r["image"], r["program"], f"{r['median_ms']:.2f}",
                          f"{r['floor_ratio']:.2f}", f"{r['ratio']:.2f}",
                          f"{r['instructions']:,}", r["requests"], r["on_files"],
                          f"{r['peak_mib']:.2f}", r["faults"]))

    mine = {r["image"]: r for r in rows if r["program"] == "drivetab"}
    floors = {r["image"]: r for r in rows if r["program"] == "floor"}
    largest, floor = mine["largest"], floors["largest"]
    print("\ndrivetab's instructions on the largest image, each part with what it calls:")
    for label, count in parts:
        print(f"  {label:<42} {count:>10,}")
    if decoder:
        print(f"\ninstructions per hex digit of the data text (microbenchmark): the reader's "
              f"decoder {decoder['reader']:.2f}, the pair table alone {decoder['pairTable']:.2f}")

    peak_limit = floor["peak_mib"] + BUDGET_PEAK_OVER_FLOOR_MIB
    faults_limit = floor["faults"] + BUDGET_FAULTS_OVER_FLOOR
    checks = [
        (f"instructions <= {BUDGET_INSTRUCTIONS:,}", largest["instructions"],
         BUDGET_INSTRUCTIONS, f"{largest['instructions']:,}"),
        (f"wall time <= {BUDGET_FLOOR_RATIO} x floor's", largest["floor_ratio"],
         BUDGET_FLOOR_RATIO, f"{largest['floor_ratio']:.2f}"),
        (f"  the same on the mid image", mine["mid"]["floor_ratio"], BUDGET_FLOOR_RATIO,
         f"{mine['mid']['floor_ratio']:.2f}"),
        (f"system requests <= {BUDGET_REQUESTS}", largest["requests"], BUDGET_REQUESTS,
         str(largest["requests"])),
        (f"peak memory <= floor's + {BUDGET_PEAK_OVER_FLOOR_MIB} MiB", largest["peak_mib"],
         peak_limit, f"{largest['peak_mib']:.2f}"),
        (f"page faults <= floor's + {BUDGET_FAULTS_OVER_FLOOR}", largest["faults"], faults_limit,
         str(largest["faults"])),
    ]
    if decoder:
        checks.append((f"decoder instructions per digit <= {BUDGET_DIGIT_INSTRUCTIONS}",
                       decoder["reader"], BUDGET_DIGIT_INSTRUCTIONS, f"{decoder['reader']:.2f}"))
    print("\nbudgets for drivetab on the largest image:")
    for name, value, limit, shown in checks:
        verdict = "holds" if value <= limit else f"misses by {100 * (value / limit - 1):.0f}%"
        print(f"  {name:<40} {shown:>10}  {verdict}")
    same = mine["largest"]["on_files"] == mine["mid"]["on_files"]
    print(f"  {'requests on files, by image size':<40} {mine['mid']['on_files']:>4} / "
          f"{largest['on_files']:<3}  {'independent' if same else 'DEPEND ON THE SIZE'}")
    grows = (largest["instructions"] - mine["mid"]["instructions"]) / (
        largest["size"] - mine["mid"]["size"])
    print(f"  {'instructions per byte of image, mid to largest':<40} {grows:>10.2f}")
    print("  (drivetab's save, like the floor, flushes the new file and then its directory to "
          "the disk; cp, objcopy and srec_cat flush nothing)")
    if many:
        show_many(*many, args.many)
    if in_place:
        show_in_place(in_place)
    if trailer:
        show_long_trailer(trailer)


def show_many(rows, few, size, count):
    print(f"\n{count:,} copies of the largest image ({size:,} bytes) in one run, beside the read "
          f"floor and cat of the same files to /dev/null:")
    line = "{:<24} {:>9} {:>7} {:>6} {:>13} {:>14} {:>8} {:>11}"
    print(line.format("program", "median ms", "x floor", "x cat", "instr./image",
                      "memset+memcpy", f"peak {few}", f"peak {count:,}"))
    for r in rows:
        print(line.format(r["program"], f"{r['median_ms']:.1f}", f"{r['floor_ratio']:.2f}",
                          f"{r['cat_ratio']:.2f}", f"{r['per_image']:,.0f}",
                          f"{r['blocks_per_image']:,.0f}", f"{r['peak_few']:.2f}",
                          f"{r['peak']:.2f}"))
    print("(instructions per image without those of memset and memcpy, which the next column "
          "counts)")
    print("budgets for the options over many images:")
    for r in rows:
        if r["mode"] not in BUDGET_MANY_FLOOR_RATIO:
            continue
        limit = BUDGET_MANY_FLOOR_RATIO[r["mode"]]
        verdict = "holds" if r["floor_ratio"] <= limit else (
            f"misses by {100 * (r['floor_ratio'] / limit - 1):.0f}%")
        name = f"{r['mode']} wall time <= {limit} x read floor's"
        print(f"  {name:<48} {r['floor_ratio']:>10.2f}  {verdict}")
        growth = r["peak"] - r["peak_few"]
        verdict = "holds" if growth <= BUDGET_PEAK_GROWTH_MIB else "GROWS"
        print(f"  {r['mode'] + ' peak growth <= ' + str(BUDGET_PEAK_GROWTH_MIB) + ' MiB':<48} "
              f"{growth:>10.2f}  {verdict}")


if __name__ == "__main__":
    main()
