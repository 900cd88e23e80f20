#!/usr/bin/env python3
"""Runs a zorbmq program on the demo bundle against the two fake servers.

run_demo.py --program ZORBMQ --demo DEMO_FOLDER [--work DIR] [--game-routes FILE]
            [--social-routes FILE] [--fixtures DIR] [--game-delay MS] [--game-refuse PATH=ANSWER]
            [--social-refuse PATH=ANSWER] [--store-script FILE] [-- PROGRAM OPTIONS...]

DEMO_FOLDER is the build tree's "demo/" (the bundle's "MainBundle/" and the certificates
tools/demobundle/make_certs.sh made). Both servers (tools/fake_game_server.py and
tools/fake_social_server.py) listen over TLS on free loopback ports with the demo's certificate;
by default they answer the demo's sign-in (tools/demobundle/social_routes.json) and its game
(tools/demobundle/game_routes.json with the fixtures of tests/data/game); --game-delay makes the game
server answer every request that many milliseconds late; --game-refuse and --social-refuse (each
repeatable) make a server refuse every request for a path (its --refuse: tools/refusals.py), and
each server reads its control file "game.control" or "social.control" in the work folder, where a
run may write refusals while it plays. "{gameserver}" in the
social routes becomes the game server's base, which the director names as the game's server.
the program gets its own Documents and Caches folders under the work folder and the servers as
--game-server and --social-server, and the demo's store script (DEMO_FOLDER/store_script.json, or
the --store-script FILE given, whose receipt key the social server checks) as --store-script; a
relaunch reads the script again (a run may change what the store does between two launches). The servers' request logs stay in the work folder
("game.log", "social.log"), with their pids ("game.pid", "social.pid"). A sanitizer build of the
program reads the project's LeakSanitizer suppressions (tests/support/lsan.supp) unless LSAN_OPTIONS
names its own. SIGTERM and SIGINT are handed to the program, which ends through its
life cycle; the servers are stopped by their pids on every way out, and the program's exit status
is this script's. SIGHUP relaunches: the program is ended through its life cycle (SIGTERM) and, once
it is gone, started again in the same Documents and Caches folders against the same servers, which
keep running with their state (each in a session of its own: a paused one outlives the shell that
started the run); "run_demo: relaunch, the program ended with status N" is printed
between the two. The running program's pid is in the work folder's "zorbmq.pid".
"""

import argparse
import json
import os
import signal
import subprocess
import sys
import tempfile
import time

TOOLS = os.path.dirname(os.path.abspath(__file__))
DEMO_DATA = os.path.join(TOOLS, "demobundle")
GAME_FIXTURES = os.path.join(os.path.dirname(TOOLS), "tests", "data", "game")
# The project's LeakSanitizer suppressions (the system libraries' own leaks), which scripts/test
# applies to the tests.
LSAN_SUPPRESSIONS = os.path.join(os.path.dirname(TOOLS), "tests", "support", "lsan.supp")


def start_server(script, work, name, certs, extra):
    port_file = os.path.join(work, name + ".port")
    log = os.path.join(work, name + ".log")
    for path in (port_file,):
        if os.path.exists(path):
            os.remove(path)
    command = [sys.executable, os.path.join(TOOLS, script), "serve", "--log", log, "--port-file", port_file,
               "--cert", os.path.join(certs, "server.pem"), "--key", os.path.join(certs, "server.key")] + extra
    # A session of its own: a server paused (SIGSTOP) in its caller's process group dies of the
    # SIGHUP the kernel sends a stopped group orphaned by the end of the shell that started the run.
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, start_new_session=True)
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        if process.poll() is not None:
            raise RuntimeError("%s ended before it listened" % script)
        try:
            with open(port_file) as f:
                text = f.read().strip()
            if text:
                # A test pauses a server by its pid (SIGSTOP: it still accepts, nothing answers).
                with open(os.path.join(work, name + ".pid"), "w") as f:
                    f.write("%d\n" % process.pid)
                return process, int(text)
        except OSError:
            pass
        time.sleep(0.05)
    process.kill()
    raise RuntimeError("%s did not listen" % script)


def social_routes_for(path, game_base):
    """The social routes of the file at path, as the social server in the work folder reads them:
    "{gameserver}" in their texts becomes the game server's base, and each "bodyFile" a path the
    server finds from there (beside the routes file, else among the demo's own fixtures, so a
    test's copy of the demo's routes keeps its pictures and pages)."""
    with open(path, encoding="utf-8") as f:
        routes = json.loads(f.read().replace("{gameserver}", game_base))
    folder = os.path.dirname(os.path.abspath(path))
    for route in routes["routes"]:
        name = route.get("bodyFile")
        if name and not os.path.isabs(name):
            beside = os.path.join(folder, name)
            route["bodyFile"] = beside if os.path.exists(beside) else os.path.join(DEMO_DATA, name)
    return routes


def program_environment(environment):
    """The environment for the program: a sanitizer build reads the project's LeakSanitizer
    suppressions, unless LSAN_OPTIONS already names a suppressions file (any other program ignores
    the variable)."""
    environment = dict(environment)
    options = environment.get("LSAN_OPTIONS", "")
    if "suppressions=" not in options:
        ours = "suppressions=%s:print_suppressions=0" % LSAN_SUPPRESSIONS
        environment["LSAN_OPTIONS"] = ours + (":" + options if options else "")
    return environment


def refuse_options(rules):
    return [option for rule in rules for option in ("--refuse", rule)]


def stop(process):
    if process.poll() is None:
        os.kill(process.pid, signal.SIGTERM)
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:
            os.kill(process.pid, signal.SIGKILL)
            process.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--demo", required=True)
    parser.add_argument("--work")
    parser.add_argument("--game-routes", default=os.path.join(DEMO_DATA, "game_routes.json"))
    parser.add_argument("--social-routes", default=os.path.join(DEMO_DATA, "social_routes.json"))
    parser.add_argument("--fixtures", default=GAME_FIXTURES)
    parser.add_argument("--game-delay", type=int, default=0)
    parser.add_argument("--game-refuse", action="append", default=[], metavar="PATH=ANSWER")
    parser.add_argument("--social-refuse", action="append", default=[], metavar="PATH=ANSWER")
    parser.add_argument("--store-script")
    parser.add_argument("options", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    options = args.options[1:] if args.options[:1] == ["--"] else args.options

    work = args.work or tempfile.mkdtemp(prefix="zorbmq-demo-")
    for folder in ("Documents", "Caches"):
        os.makedirs(os.path.join(work, folder), exist_ok=True)
    certs = os.path.join(args.demo, "certs")
    servers = []
    # A signal ends the run through the finally below, which stops the servers.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    signal.signal(signal.SIGHUP, lambda *_: sys.exit(129))
    try:
        game, game_port = start_server("fake_game_server.py", work, "game", certs,
                                       ["--routes", args.game_routes, "--fixtures", args.fixtures,
                                        "--delay", str(args.game_delay), "--control",
                                        os.path.join(work, "game.control")] + refuse_options(args.game_refuse))
        servers.append(game)
        game_base = "https://localhost:%d" % game_port
        social_routes = os.path.join(work, "social_routes.json")
        with open(social_routes, "w") as f:
            json.dump(social_routes_for(args.social_routes, game_base), f)
        # The store simulator's script signs receipts with its key, which the social server checks.
        store_script = args.store_script or os.path.join(args.demo, "store_script.json")
        with open(store_script) as f:
            receipt_key = json.load(f)["key"]
        social, social_port = start_server("fake_social_server.py", work, "social", certs,
                                           ["--routes", social_routes, "--receipt-key", receipt_key, "--control",
                                            os.path.join(work, "social.control")] + refuse_options(args.social_refuse))
        servers.append(social)
        command = [args.program, "--bundle", args.demo, "--documents", os.path.join(work, "Documents"),
                   "--caches", os.path.join(work, "Caches"), "--game-server", game_base,
                   "--social-server", "https://localhost:%d" % social_port, "--store-script", store_script]
        relaunch = []
        program = None

        # From now on a signal ends the program through its life cycle; the servers stop after it.
        # SIGHUP ends it the same way, to start it again.
        def forward(number, _frame):
            if number == signal.SIGHUP:
                relaunch.append(True)
                number = signal.SIGTERM
            if program and program.poll() is None:
                os.kill(program.pid, number)

        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            signal.signal(number, forward)
        while True:
            program = subprocess.Popen(command + options, env=program_environment(os.environ))
            with open(os.path.join(work, "zorbmq.pid"), "w") as f:
                f.write("%d\n" % program.pid)
            status = program.wait()
            if not relaunch:
                return status
            relaunch.clear()
            print("run_demo: relaunch, the program ended with status %d" % status, flush=True)
    finally:
        for process in servers:
            stop(process)


if __name__ == "__main__":
    sys.exit(main())
