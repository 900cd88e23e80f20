#!/usr/bin/env python3
"""Runs benchmark programs for several rounds and sums up their figures.

    bench_rounds.py --rounds N [--logs DIR] BENCHMARK... [-- ARGS...]

Each round runs every benchmark once, in the order given, with ARGS; rounds follow one another, so
that a spell of load on the machine falls on one round rather than on all runs of one benchmark.
Every run's whole output is kept in DIR as <benchmark>.<round>.txt. The figure lines a benchmark
prints, `ratio <reference>/<ours> <benchmark> <value>` and `budget <budget> <benchmark> <value>`,
are gathered by their first three words; at the end each is printed once with the median of its
values over the rounds and their range:

    ratio RapidJSON/JsonTree paired/strings 1.23 range 1.18..1.27 rounds 5

A figure missing from some rounds says in how many it was found ("rounds 4/5"). The exit status is
1 when any run failed, else 0.
"""

import argparse
import os
import statistics
import subprocess
import sys

FIGURE_KINDS = ("ratio", "budget")


def parse_figures(text):
    """The figure lines of one run's output, in the order printed: (kind, label, name) -> (value,
    the digits printed after its point, which the summary keeps)."""
    figures = {}
    for line in text.splitlines():
        words = line.split()
        if len(words) != 4 or words[0] not in FIGURE_KINDS:
            continue
        try:
            value = float(words[3])
        except ValueError:
            continue
        places = len(words[3].split(".", 1)[1]) if "." in words[3] else 0
        figures[(words[0], words[1], words[2])] = (value, places)
    return figures


def summary_lines(runs, rounds):
    """The summary of figures gathered over the rounds: `runs` maps a key to (values, decimals)."""
    lines = []
    for (kind, label, name), (values, places) in runs.items():
        median = statistics.median(values)
        line = "%s %s %s %.*f range %.*f..%.*f rounds %d" % (
            kind, label, name, places, median, places, min(values), places, max(values), len(values))
        if len(values) != rounds:
            line += "/%d" % rounds
        lines.append(line)
    return lines


def main(argv):
    if "--" in argv:
        cut = argv.index("--")
        own, passed = argv[:cut], argv[cut + 1:]
    else:
        own, passed = argv, []
    parser = argparse.ArgumentParser(description="Runs benchmarks for several rounds; median and range of their figures.")
    parser.add_argument("--rounds", type=int, required=True)
    parser.add_argument("--logs", default=None, help="folder for every run's output")
    parser.add_argument("benchmarks", nargs="+")
    options = parser.parse_args(own)
    if options.rounds < 1:
        parser.error("--rounds must be at least 1")
    if options.logs:
        os.makedirs(options.logs, exist_ok=True)
        # The logs of an earlier run of these benchmarks, which may have had more rounds, go first.
        for benchmark in options.benchmarks:
            name = os.path.basename(benchmark)
            for log in os.listdir(options.logs):
                stem, _, rest = log.rpartition(".txt")[0].rpartition(".")
                if stem == name and rest.isdigit():
                    os.remove(os.path.join(options.logs, log))

    gathered = {}  # key -> ([values], decimals), in the order first seen
    failed = False
    for round_number in range(1, options.rounds + 1):
        print("== round %d/%d" % (round_number, options.rounds), flush=True)
        for benchmark in options.benchmarks:
            name = os.path.basename(benchmark)
            result = subprocess.run([benchmark] + passed, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                    text=True, errors="replace")
            if options.logs:
                with open(os.path.join(options.logs, "%s.%d.txt" % (name, round_number)), "w") as log:
                    log.write(result.stdout)
            figures = parse_figures(result.stdout)
            state = "" if result.returncode == 0 else " (exit status %d)" % result.returncode
            print("   %s: %d figures%s" % (name, len(figures), state), flush=True)
            failed |= result.returncode != 0
            for key, (value, places) in figures.items():
                values, known_places = gathered.get(key, ([], 0))
                values.append(value)
                gathered[key] = (values, max(places, known_places))
    print("== median and range over %d rounds" % options.rounds)
    for line in summary_lines(gathered, options.rounds):
        print(line)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
