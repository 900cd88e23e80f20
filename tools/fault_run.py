#!/usr/bin/env python3
"""A fault-injection run of the demo: a person plays it in a window while a server fails.

fault_run.py --program ZORBMQ --demo DEMO_FOLDER (--seed N | --seeds A-B) [--jobs J] [--work DIR]
             [--keep] [--no-pause | --pause [SERVER:AT:SECONDS] | --refuse [SERVER:AT:KIND] |
             --identity [WHO:MOMENT:HOLD]] [--relaunch none|store|shop|deferred] [-- PROGRAM OPTIONS...]

Each seed draws a plan: which fake server fails (game or social), after which of its requests
(counted in its request log), and how: it goes silent (paused) for 1 to 90 seconds, or it refuses
that request (or, by another draw, its first purchase request: the game server's /premium, the
social server's recordPurchase) with a kind drawn from the server's refusals (tools/refusals.py:
403, 500, a game error status 800 with its message, status 401 or status 0 without the asked keys
inside a 200, a refusal by result code, an answer that is not JSON). A third of the seeds draw the
identity step instead: another person (kim, or a new account the run registers) signs in while a
request is out (the start-up's game login or the Store purchase's credit at /premium, held at the
game server for 6 to 16 s), or while the Store purchase's records are answered 500 (its payment kept): the run makes them the device's latest sign-in at the social
server, as another application of the maker on the device would, and hides and shows the window,
whose foreground sign-in follows; the person plays on as them, and at the end Ann signs in again
the same way, so that what is kept for her is hers to settle. A seed may also draw a relaunch in
the middle of a purchase (of the game's Store or of the Item shop), or with the Item shop's payment
deferred by the platform store (its script defers "com.qz.mtx.2", the item the Item shop buys once
the Store bought its first row; the relaunch's script settles it at once).

The run starts an Xvfb of its own and tools/run_demo.py in it, and plays the demo as a person would
with xdotool: through the start-up (pressing the Error screen's button when it shows; after an
automatic sign-in told refused, its OK leads to the sign-in screen, where the person signs in by
hand: Sign in, their address, Continue, their password, Sign In), the Store tab (pressing the
tab again while the store is not filled), a purchase of its first row (and a second one when the
first was refused: the rows take clicks again and the next Buy pays anew), the Item shop and its
first item's Buy Now, then Install, and Exit. A paused server is stopped (SIGSTOP by its pid) once
its log holds the drawn request and resumed (SIGCONT) when the drawn time is over;
a refusal is written to the server's control file before the start, and the server answers it in
place of its route. A relaunch holds the purchase's request at its server (its control file) and,
once it was sent, ends the program through its life cycle and starts it again in the same
Documents and Caches folders against the same servers (SIGHUP to run_demo.py); the person goes
through the start-up again and on to where the purchase was. Every message that shows is closed by
its (first) button, as a person would, before anything else is clicked. Each wait is on what the
window shows (the screen file of the Xvfb), what the program prints ("zorbmq: trace ..." of the
demo movie) or the servers' logs, bounded by a guard that starts once the pause is over.

The invariants checked:
  loading    Loading (and the Error screen, by its button) is left: Home is reached
  message    every wait ends: a purchase's wait ends with a message, each message closes by its
             button, and a progress message's wheel turns
  store      the game's Store fills with its products, and its rows take clicks again after a
             purchase ended
  credited   every payment the platform store took for the game's Store was answered with its
             credit at the game server's /premium, and sent there again only when no answer of
             it came in time (a credit heard is not sent twice); a receipt refused (by the social
             server's record or by /premium) is not credited and not sent again
  installed  every payment the platform store took for the Item shop was recorded at the social
             server (answered, not refused) and not recorded again once heard, and the item shop
             shows the item bought only after a payment of its own
  asker      no payment is recorded or credited for an asker that did not make it (an Item shop
             payment never reaches /premium)
  finished   every payment is finished with the platform store at the end (StoreState.json in the
             run's Documents has no unfinished transaction)
  relaunch   the program ended cleanly at the relaunch, and the payment made before it went to its
             own asker (credited once for the Store; recorded, never at /premium, and shown bought
             for the Item shop, a deferred one too)
  payer      every credit at /premium went out on its payer's game session (the person signed in
             when the platform store took it; the demo's game server names the session of each
             request in its log), and was answered there in time
  session    once the game followed a change of who is signed in, every game request goes out as
             that person (a login naming them, every other request on a session opened for them
             since the change) and the HUD shows their team: nothing of an ended session is used
             or applied
  identity   the game follows each sign-in of another person (their team on Home)
  message    (also) what each message of a purchase says agrees with what the servers' logs say
             became of its payment: "kept" only when its first record got no clear answer before the
             message was told, "refused"
             only when a server said no, "complete" only once credited, never "cancelled" or "not
             bought" for a payment the store took (the program prints each alert it shows,
             "zorbmq: alert TITLE | MESSAGE"; the Error screen's messages are the movie's traces);
             "The server refused the sign-in" only when the social server refused a request
  files      at the end, each game payment neither credited nor refused is still pending (a
             "receipt-HEX" file or an entry of transTemp.bin in Documents, or unfinished at the
             platform store), none credited is, no Item shop payment is a game receipt, and
             "StorePaymentAskers.json" names an asker for each unfinished payment and none other
  program    the program is still running at the end and ends cleanly on SIGTERM
  server     the paused server is alive once continued (the run's own failure, not the program's)

One line per seed: the seed, the fault (the server paused or refusing, at which request as drawn
and the request it met), the relaunch, the result with the failed invariants. The exit status is 1
when a seed failed. The work folders of failed seeds are kept: the program's output, the servers'
logs, control files and Documents, the person's steps timed from the start ("steps.txt") and a
picture of the window at each failure ("fail-N.png") and at each message the Item shop told
("message-N.png"); --keep keeps all. --pause and --refuse play their mode (the drawn fault of that
mode, or the one given: --pause game:15:60, --refuse social:purchase:403, --refuse game:7:unreadable,
--identity kim:credit:10),
--relaunch a relaunch of one's choice, --no-pause plays without a fault or relaunch. A seed fixes
the plan, not the program's timing: the same pause may meet another moment of the program in
another run. Python 3 standard library only; needs Xvfb and xdotool.
"""

import argparse
import http.client
import json
import math
import os
import plistlib
import random
import re
import shutil
import signal
import ssl
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib
from concurrent.futures import ThreadPoolExecutor
from urllib.parse import parse_qs

import keyed_archive
import refusals

TOOLS = os.path.dirname(os.path.abspath(__file__))

# Requests each server reads in a run without a pause (start-up, tour, Store, purchase, Item shop):
# the drawn request is among these.
REQUESTS = {"game": 15, "social": 38}
MAX_PAUSE = 90
# The guard against a hang of every wait; it starts when the pause is over (the program's transfer
# limit is 40 s, and a failure may need a Retry and its own limit again).
GUARD = 120.0
# A person presses the Store tab again after waiting this long for its products.
PATIENCE = 15.0
LOOK = 0.1
# An answer that came within this long of its request was heard by the program (its limit is 40 s).
HEARD = 30.0
# A relaunch holds the purchase's request at its server this long: the program ends meanwhile.
HOLD = 20.0
# The identity step's record moment refuses (500) the records until the change is made, at most
# this many.
RECORDS_REFUSED = 30

# Each server's purchase request, and its refusals that say "no": the server's own readable no (an
# HTTP refusal, a game error status with its message, a result code below zero). The others keep the
# payment: 500 and an answer that cannot be read (a proxy's page, status 0 without the transaction's
# keys) are no answer, and a 401 inside a 200 makes the game log in again, after which the request
# goes anew.
PURCHASE = {"game": "/tq/games/zorbmarquee/premium", "social": "/drm/api/iphone/recordPurchase"}
REFUSING = {"game": {"403", "800"}, "social": {"403", "404", "code"}}
RELAUNCH_MARK = "run_demo: relaunch, the program ended with status "
LOGIN = "/tq/games/zorbmarquee/users"
# The people of the demo the run signs in, with their game teams (the demo's game server names a
# new account's team "Club UID").
PEOPLE = {"ann": {"uid": "1001", "team": "Zorb United", "email": "ann@zorbmq.example", "password": "kickoff7"},
          "kim": {"uid": "1201", "team": "Kim Rovers"}}
# The product whose payment the platform store defers: the Item shop's second item, which it buys
# once the game Store bought the first (its first row).
DEFERRED = "com.qz.mtx.2"
ALERT = "zorbmq: alert "

# Points of the 480 x 320 window at the screen's corner, and the demo's colours.
CORNER, RETRY, PITCH = (5, 5), (240, 221), (120, 72)
STORE_TAB, HOME_TAB, STORE_ROW, ITEM_SHOP = (420, 304), (60, 304), (240, 82), (68, 270)
TOP_BAR, SHOP_EXIT = (240, 22), (30, 22)
# The Item shop's first two items' buttons (Buy Now, Install once bought, Installed): the first is the
# game Store's first row's product too, which shows Install once the game bought it.
SHOP_BUTTONS = ((20, 245), (130, 245))
LOADING_BLUE, ERROR_RED, PITCH_GREEN, STORE_ROW_PURPLE = 0x203060, 0x7A1E1E, 0x2E8B3A, 0x352C3E
SHOP_BAR_BLUE, BUY_NOW_ORANGE, INSTALL_BLUE, INSTALLED_GREY = 0x154360, 0xB9770E, 0x2874A6, 0x566573
ALERT_FACE = 0x40518C

TRACE = "zorbmq: trace "
SCREENS = ("Loading", "Home", "Staff", "Social", "Store", "Error", "SignIn")
# What the movie tells of an automatic sign-in the server refused; its OK leads to the SignIn
# screen (Loading's colour), whose Sign in opens the social module's sign-in by address.
SIGN_IN_REFUSED = "The server refused the sign-in: "
GAME_SIGN_IN = (240, 211)
# The sign-in's e-mail page (its field and Continue) and the password page of a known address (its
# field and Sign In); a field edits once its caret is drawn. After a sign-out a message bubble of
# the social module may stand over Continue: it is closed by its red button first.
EMAIL_FIELD, EMAIL_CONTINUE, PASSWORD_FIELD, PASSWORD_SIGN_IN = (240, 205), (240, 254), (240, 133), (240, 180)
CARET_BLUE, BUBBLE_GREY, BUBBLE_CLOSE_RED = 0x426BF2, 0x2D3436, 0xD63031
REST = "zorbmq: picture at rest\n"


def near(a, b):
    if a < 0 or b < 0:
        return False
    return (abs((a >> 16) - (b >> 16)) <= 2 and abs(((a >> 8) & 0xFF) - ((b >> 8) & 0xFF)) <= 2 and
            abs((a & 0xFF) - (b & 0xFF)) <= 2)


class Screen:
    """One look at an Xvfb screen file (XWD, 32-bit pixels)."""

    def __init__(self, data):
        self.data = data
        self.ok = len(data) >= 100
        if self.ok:
            f = struct.unpack(">25I", data[:100])
            self.width, self.height, self.order, self.bits, self.line = f[4], f[5], f[7], f[11], f[12]
            self.base = f[0] + f[19] * 12
            self.ok = f[1] == 7 and self.bits == 32

    def pixel(self, x, y):
        if not self.ok or not (0 <= x < self.width and 0 <= y < self.height):
            return -1
        at = self.base + y * self.line + x * 4
        if at + 4 > len(self.data):
            return -1
        p = self.data[at:at + 4]
        value = int.from_bytes(p, "little" if self.order == 0 else "big")
        return value & 0xFFFFFF

    def row(self, y, width=480):
        """The pixels of row y from x 0 as 0xRRGGBB (-1 each outside the screen)."""
        if not self.ok or not 0 <= y < self.height:
            return [-1] * width
        at = self.base + y * self.line
        count = min(width, self.width, max(0, (len(self.data) - at) // 4))
        values = struct.unpack_from(("<" if self.order == 0 else ">") + "%dI" % count, self.data, at)
        return [v & 0xFFFFFF for v in values] + [-1] * (width - count)

    def alert_button(self):
        """The middle of the button of the alert shown (the view layer's alert face), or None."""
        count = sx = sy = 0
        for y in range(0, 320, 2):
            row = self.row(y)
            for x in range(0, 480, 2):
                if near(row[x], ALERT_FACE):
                    count, sx, sy = count + 1, sx + x, sy + y
        return (sx // count, sy // count) if count >= 500 else None

    def first_button(self, middle):
        """The middle of the leftmost button of the alert whose buttons' middle is `middle` (an alert
        with two buttons side by side has its face's middle between them): the buttons' faces are
        told apart on a row near their top, above their words."""
        row = self.row(middle[1])
        left = next((x for x in range(480) if near(row[x], ALERT_FACE)), None)
        if left is None:
            return middle
        top = middle[1]
        while top > 0 and near(self.pixel(left + 1, top - 1), ALERT_FACE):
            top -= 1
        bottom = middle[1]
        while bottom < 319 and near(self.pixel(left + 1, bottom + 1), ALERT_FACE):
            bottom += 1
        row = self.row(top + 2)
        right = left
        while right + 1 < 480 and near(row[right + 1], ALERT_FACE):
            right += 1
        return ((left + right) // 2, (top + bottom) // 2)

    def wheel(self, button):
        """The wheel of a progress message above its button (light spokes between 5 and 9 points
        from a dark middle, the spinner's middle 42 points above the button's): the pixels of its
        box, or None when none is drawn there (a message's text is light inside and outside that
        ring too)."""
        cx, cy = button[0] - 2, button[1] - 42
        centre = self.pixel(cx, cy)
        if centre < 0:
            return None
        dark = sum((centre >> k) & 0xFF for k in (0, 8, 16))

        def lit(radius):
            count = 0
            for step in range(24):
                angle = step * math.pi / 12
                p = self.pixel(cx + round(radius * math.sin(angle)), cy - round(radius * math.cos(angle)))
                count += p >= 0 and sum((p >> k) & 0xFF for k in (0, 8, 16)) > dark + 90
            return count

        if lit(7) < 8 or lit(2) > 2 or lit(13) > 3:
            return None
        return [self.row(y)[max(cx - 12, 0):cx + 13] for y in range(max(cy - 12, 0), cy + 13)]

    def face(self):
        """The alert's button and the word on it (a strip of face-or-not points), or None."""
        middle = self.alert_button()
        if not middle:
            return None
        middle = self.first_button(middle)
        word = tuple(near(self.pixel(min(max(x, 0), 479), min(max(y, 0), 319)), ALERT_FACE)
                     for y in range(middle[1] - 9, middle[1] + 9) for x in range(middle[0] - 70, middle[0] + 70))
        return middle, word

    def png(self, path):
        rows = b""
        for y in range(320):
            row = bytearray(b"\0")
            for p in self.row(y):
                p = max(p, 0)
                row += bytes(((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF))
            rows += bytes(row)

        def chunk(kind, body):
            return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 480, 320, 8, 2, 0, 0, 0)) +
                    chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def other_face(a, b):
    """Two alert faces of different messages: the button elsewhere or another word on it."""
    if abs(a[0][0] - b[0][0]) > 4 or abs(a[0][1] - b[0][1]) > 4:
        return True
    return sum(1 for p, q in zip(a[1], b[1]) if p != q) > 40


def plan_of(seed):
    """The seed's plan: the failing server, at which request, the pause's length, the mode (pause or
    refusal), the refusal's kind and target, and the relaunch. The pause's fields are drawn first, so
    a seed keeps the pause it drew before refusals and relaunches were played."""
    rng = random.Random(seed)
    server = rng.choice(["game", "social"])
    plan = {"server": server, "at": rng.randint(1, REQUESTS[server]), "seconds": rng.randint(1, MAX_PAUSE)}
    plan["mode"] = rng.choice(["pause", "refuse"])
    plan["kind"] = rng.choice(sorted(refusals.REFUSALS[server]))
    # A refusal meets the drawn request, or the server's first purchase request.
    plan["purchase"] = rng.random() < 0.5
    relaunch = rng.choice(["none", "none", "store", "shop"])
    plan["relaunch"] = relaunch
    # Which request of the Store's purchase the relaunch holds: the record or the credit.
    plan["held"] = rng.choice(["social", "game"]) if relaunch == "store" else "social"
    # Drawn after the rest, so that a seed keeps what it drew before: the identity step (a third of
    # the seeds), and the Item shop's relaunch made a deferred payment's (half of them).
    plan["who"] = rng.choice(["kim", "new"])
    plan["moment"] = rng.choice(["login", "credit", "record"])
    plan["hold"] = rng.randint(6, 16)
    if rng.random() < 1 / 3:
        plan["mode"] = "identity"
        plan["relaunch"] = "none" if relaunch == "store" else relaunch
    if plan["relaunch"] == "shop" and rng.random() < 0.5:
        plan["relaunch"] = "deferred"
    return plan


def alive(pid):
    """Whether the process runs (a server is its run_demo's child: dead, it stays a zombie)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (OSError, IndexError):
        return False


def key_person(key):
    """The uid a session key of the demo's game server names ("gs-UID-N"), or None."""
    parts = (key or "").split("-")
    return parts[1] if len(parts) == 3 and parts[0] == "gs" else None


class Failed(Exception):
    """The run cannot go on: an invariant failed where the person is stuck."""


class Run:
    def __init__(self, seed, plan, args, work):
        self.seed, self.plan, self.args, self.work = seed, plan, args, work
        self.failures = []
        self.pictures = 0
        self.paused_at = None  # the request line after which the server was stopped
        self.pausing = False
        self.resumed = 0.0
        self.xvfb = self.demo = None
        self.display = None
        self.stop_watch = threading.Event()
        self.started = time.monotonic()
        # The servers' log lines, each with the time the run saw it: {server: [(time, line)]}.
        self.lines = {"game": [], "social": []}
        self.read_to = {"game": 0, "social": 0}
        self.lines_lock = threading.Lock()
        self.relaunches = []  # the times the program was ended for a relaunch
        self.relaunched = None  # the payments made before the relaunch: {id: product}
        self.still_wheel = False
        self.server_died = None  # why the paused server is gone: the run's failure, not the program's
        # Who the run signed in, in turn: {"name", "uid", "team", "asked", "followed", "ended",
        # "mark"} (the run's times of the change, of the game's following it and of the game's
        # ending the session before, and the output's length at the change).
        self.people = [dict(PEOPLE["ann"], name="ann", asked=0.0, followed=0.0, ended=0.0, mark=0)]
        self.payer = {}  # transaction id: the uid signed in when the platform store took it
        # The purchases' waits: {"what", "from", "to" (offsets in the output), "paid" (transactions)}.
        self.windows = []
        self.identity_done = False
        self.outcomes = {}  # transaction id: "complete", "kept" or "refused", as the logs say
        self.first_answered = {}
        self.output_times = []  # (time, the output's length then)

    # ---- what the person sees ----
    def output(self):
        """What the running program printed (since its last relaunch)."""
        try:
            with open(os.path.join(self.work, "output.txt"), errors="replace") as f:
                text = f.read()
        except OSError:
            return ""
        at = text.rfind(RELAUNCH_MARK)
        return text if at < 0 else text[text.find("\n", at) + 1:]

    def whole_output(self):
        try:
            with open(os.path.join(self.work, "output.txt"), errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def printed(self, line):
        return self.output().count(TRACE + line)

    def screen(self):
        try:
            with open(os.path.join(self.work, "fb", "Xvfb_screen0"), "rb") as f:
                return Screen(f.read())
        except OSError:
            return Screen(b"")

    def pixel(self, point):
        return self.screen().pixel(*point)

    def shows(self, point, colour):
        return near(self.pixel(point), colour)

    def error_shown(self):
        return self.shows(CORNER, ERROR_RED)

    def loading_shown(self):
        return self.shows(CORNER, LOADING_BLUE)

    def home_shown(self):
        return self.shows(PITCH, PITCH_GREEN) and not self.error_shown()

    def shop_shown(self):
        return self.shows(TOP_BAR, SHOP_BAR_BLUE)

    def follow_logs(self):
        """Looks at the servers' logs and the program's output every LOOK while the run plays, so
        that each line is timed when it came (a change of who is signed in is judged by them)."""
        while not self.stop_watch.is_set():
            self.tail()
            length = len(self.whole_output())
            if not self.output_times or self.output_times[-1][1] != length:
                self.output_times.append((time.monotonic(), length))
            self.stop_watch.wait(LOOK)

    def output_time(self, offset):
        """When the output reached `offset` (None: not yet)."""
        return next((at for at, length in self.output_times if length > offset), None)

    def tail(self):
        """The servers' new log lines, timed as the run sees them."""
        with self.lines_lock:
            for name in ("game", "social"):
                try:
                    with open(os.path.join(self.work, "work", name + ".log"), "rb") as f:
                        f.seek(self.read_to[name])
                        data = f.read()
                except OSError:
                    continue
                end = data.rfind(b"\n") + 1
                self.read_to[name] += end
                now = time.monotonic()
                self.lines[name] += [(now, line) for line in data[:end].decode("utf-8", "replace").split("\n")[:-1]]

    def requests(self, name):
        """The server's requests in the order read, each {"line", "body", "seen", "status", "answered",
        "refused"}: an ANSWER line goes to the oldest request of its method and path not yet answered
        (a request the control file held only once its hold is over), and a refusal of the control
        file's record to its request."""
        self.tail()
        with self.lines_lock:
            lines = list(self.lines[name])
        found, answers = [], []
        for seen, line in lines:
            if line.startswith("REQUEST "):
                found.append({"line": line[8:], "body": "", "seen": seen, "status": None, "answered": None,
                              "refused": None, "held": 0.0, "key": None, "opens": None, "ours": False})
            elif line.startswith("H tq_session_key: ") and found:
                found[-1]["key"] = line[len("H tq_session_key: "):]
            elif line.startswith("H X-Fault-Run: ") and found:
                found[-1]["ours"] = True
            elif line.startswith("B ") and found:
                try:
                    found[-1]["body"] = bytes.fromhex(line[2:]).decode("utf-8", "replace")
                except ValueError:
                    pass
            elif line.startswith("ANSWER ") and len(line.split(" ")) >= 4:
                # "ANSWER status method target", then " opens KEY" or " on KEY" (the game server's
                # sessions; a target holds no space).
                answers.append((seen, len(found), line.split(" ")))
        for done in self.control_done(name):
            # The server counts requests as it takes them up, its log as it writes them: the request
            # of that line nearest to its number.
            same = [i for i, entry in enumerate(found) if entry["line"] == done.get("request")]
            if same:
                at = min(same, key=lambda i: abs(i + 1 - int(done.get("number", 0))))
                if "refuse" in done:
                    found[at]["refused"] = done["refuse"]
                if "held" in done:
                    found[at]["held"] = float(done["held"])
        for seen, count, (_, status, method, target, *session) in answers:
            # The game server's line names the query (its request id), the social server's not.
            path = target.split("?")[0]
            queue = [e for e in found[:count] if e["status"] is None and e["line"].split("?")[0] == method + " " + path
                     and seen - e["seen"] >= e["held"] - 1]
            exact = [e for e in queue if e["line"] == method + " " + target]
            if exact or queue:
                # The oldest, or a held one whose hold ends nearer the answer (an answer that came
                # meanwhile is another request's).
                candidates = exact or queue
                oldest = [e for e in candidates if not e["held"]][:1]
                entry = min(oldest + [e for e in candidates if e["held"]], key=lambda e: abs(seen - e["seen"] - e["held"]))
                entry["status"], entry["answered"] = int(status), seen
                if session[:1] == ["opens"] and len(session) == 2:
                    entry["opens"] = session[1]
        return found

    def control_done(self, name):
        try:
            with open(os.path.join(self.work, "work", name + ".control.done")) as f:
                return [json.loads(line) for line in f if line.strip()]
        except (OSError, ValueError):
            return []

    def control(self, name, entry):
        """One more entry of the server's control file (replaced whole, as the server reads it)."""
        path = os.path.join(self.work, "work", name + ".control")
        try:
            with open(path) as f:
                entries = json.load(f)
        except (OSError, ValueError):
            entries = []
        entries.append(entry)
        with open(path + ".tmp", "w") as f:
            json.dump(entries, f)
        os.replace(path + ".tmp", path)

    def uncontrol(self, name, entry_id):
        """The server's control file without its entries of `entry_id`."""
        path = os.path.join(self.work, "work", name + ".control")
        try:
            with open(path) as f:
                entries = json.load(f)
        except (OSError, ValueError):
            return
        with open(path + ".tmp", "w") as f:
            json.dump([e for e in entries if e.get("id") != entry_id], f)
        os.replace(path + ".tmp", path)

    def store_state(self):
        try:
            with open(os.path.join(self.work, "work", "Documents", "StoreState.json")) as f:
                return json.load(f)
        except (OSError, ValueError):
            return {}

    # ---- waits and acts ----
    def past(self, start, guard):
        if self.pausing:
            return False
        return time.monotonic() > max(start, self.resumed) + guard

    def wait(self, done, guard=GUARD):
        """True once done() holds; False once the guard (after the pause) is past."""
        start = time.monotonic()
        while True:
            if done():
                return True
            if self.demo.poll() is not None:
                raise Failed("program: the demo ended (status %s)" % self.demo.returncode)
            if self.server_died:
                raise Failed("server: %s (the run's own failure)" % self.server_died)
            if self.past(start, guard):
                return done()
            time.sleep(LOOK)

    def note(self, text):
        """The person's steps, timed from the start, in the work folder's "steps.txt"."""
        with open(os.path.join(self.work, "steps.txt"), "a") as f:
            f.write("%7.1f %s\n" % (time.monotonic() - self.started, text))

    def fail(self, invariant, what):
        self.note("FAILED %s: %s" % (invariant, what))
        self.pictures += 1
        name = "fail-%d.png" % self.pictures
        try:
            self.screen().png(os.path.join(self.work, name))
        except (OSError, struct.error):
            pass
        self.failures.append("%s: %s (%s)" % (invariant, what, name))

    def xdotool(self, *arguments):
        subprocess.run(["xdotool"] + [str(a) for a in arguments], env=dict(os.environ, DISPLAY=self.display),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)

    def answered(self):
        text = self.output()
        return text.count(" touch ended ") + text.count("zorbmq: view touch missed ")

    def click(self, point):
        self.note("click %d,%d" % point)
        before = self.answered()
        self.xdotool("mousemove", point[0], point[1], "click", "1")
        if not self.wait(lambda: self.answered() > before):
            raise Failed("message: the window took no click at %s" % (point,))

    def click_until(self, point, done, tries=20, each=10.0):
        """Clicks while done() does not follow (a screen still busy may drop a click); a message on
        show is closed first, as a person would before anything else (it holds the window)."""
        for _ in range(tries):
            if self.screen().face() is not None:
                self.close_messages()
                if self.wait(done, 1):
                    return True
            self.click(point)
            if self.wait(done, each):
                return True
        return False

    def tries(self, count=3):
        """Try numbers until `count` tries began with no server paused: a person tries again a while
        later as long as the server is away."""
        after = 0
        for n in range(60):
            if not self.pausing:
                after += 1
            if after > count:
                return
            yield n
            if self.pausing:
                time.sleep(5)

    # ---- the fault ----
    def watch(self):
        """The pause: the server stopped once its log holds the drawn request, for the drawn time."""
        server, at = self.plan["server"], self.plan["at"]
        while not self.stop_watch.is_set():
            found = self.requests(server)
            if len(found) >= at:
                with open(os.path.join(self.work, "work", server + ".pid")) as f:
                    pid = int(f.read())
                os.kill(pid, signal.SIGSTOP)
                self.pausing = True
                self.note("%s server stopped after its request %d" % (server, len(found)))
                self.paused_at = "request %d, %s" % (len(found), found[-1]["line"].split("?")[0])
                try:
                    self.stop_watch.wait(self.plan["seconds"])
                finally:
                    os.kill(pid, signal.SIGCONT)
                    self.note("%s server resumed" % server)
                    self.resumed = time.monotonic()
                    self.pausing = False
                if not alive(pid):
                    self.server_died = "the %s server died while it was paused" % server
                    self.stop_watch.set()
                return
            self.stop_watch.wait(0.05)

    def arm_refusal(self):
        """The refusal, in the server's control file before it starts: at its drawn request, or at
        its first purchase request."""
        server, at = self.plan["server"], self.plan["at"]
        entry = {"id": "refusal", "refuse": self.plan["kind"]}
        if self.plan["purchase"]:
            entry["path"] = PURCHASE[server]
        else:
            entry["at"] = int(at)
        self.control(server, entry)

    def refused_at(self):
        """The request the refusal met, or None."""
        found = [d for d in self.control_done(self.plan["server"]) if d.get("id") == "refusal"]
        return "request %d, %s" % (found[0]["number"], found[0]["request"].split("?")[0]) if found else None

    def relaunch(self, held, before):
        """The program ended in the middle of a purchase and started again in the same folders:
        the purchase's request is held at its server (armed before the purchase), and once it was
        sent (or the payment at least taken) run_demo is asked to relaunch; without `held` (a
        deferred payment, which no request follows), at once."""
        server = held
        sent = lambda: held is not None and any(d.get("id") == "held" for d in self.control_done(server))
        paid = lambda: set(self.payments()) - set(before)
        if held is None:
            pass
        elif not self.wait(lambda: sent() or paid(), 60):
            self.note("the held request did not go and nothing was paid: relaunch all the same")
        elif not sent():
            # Paid: its request may follow at once.
            self.wait(sent, 5)
        self.note("relaunch (the held %s request %s)" % (server, "sent" if sent() else "not sent"))
        if held is not None and not sent():
            # A hold that caught nothing would catch a request of the next run instead.
            self.uncontrol(server, "held")
        self.relaunched = {t: p for t, p in self.payments().items() if t not in before}
        self.relaunches.append(time.monotonic())
        self.demo.send_signal(signal.SIGHUP)

        if not self.wait(lambda: RELAUNCH_MARK in self.whole_output(), 60):
            raise Failed("relaunch: the program did not end through its life cycle")
        text = self.whole_output()
        status = text[text.find(RELAUNCH_MARK) + len(RELAUNCH_MARK):].split("\n")[0].strip()
        if status != "0":
            self.fail("relaunch", "the program ended with status %s at the relaunch" % status)
        self.relaunched.update({t: p for t, p in self.payments().items() if t not in before})
        self.note("relaunched; paid before it: %s" % (sorted(self.relaunched) or "nothing"))
        self.start_up()

    # ---- who is signed in ----
    def person(self):
        return self.people[-1]

    def note_payers(self):
        """Each payment the platform store took belongs to whoever was signed in when it came."""
        for t in self.payments():
            self.payer.setdefault(t, self.person()["uid"])

    def ask_social(self, target, body=None):
        """One request of the run's own to the social server (marked "X-Fault-Run", left out of
        every judgement): its JSON answer, or None."""
        with open(os.path.join(self.work, "work", "social.port")) as f:
            port = int(f.read())
        connection = http.client.HTTPSConnection("localhost", port, timeout=30,
                                                 context=ssl._create_unverified_context())
        headers = {"X-Fault-Run": "identity", "Content-Type": "application/json"}
        try:
            connection.request("GET" if body is None else "POST", target,
                               body=None if body is None else json.dumps(body), headers=headers)
            answer = connection.getresponse()
            text = answer.read()
            return json.loads(text) if answer.status == 200 else None
        except (OSError, ValueError, http.client.HTTPException):
            return None
        finally:
            connection.close()

    def device(self):
        """The device id the program's sign-in names (its latest-uid request's "udid")."""
        for entry in self.requests("social"):
            if "/getLatestUid?" in entry["line"] and not entry["ours"]:
                return parse_qs(entry["line"].split("?", 1)[1].split(" ")[0]).get("udid", [""])[0]
        raise Failed("identity: the program never asked for the device's latest uid")

    def sign_in_elsewhere(self, name):
        """The device's latest sign-in at the social server becomes `name`'s, as another application
        of the maker on the device would leave it (a new account is registered first): the person
        the program's next foreground signs in. The person, or Failed."""
        device = self.device()
        if name == "new":
            made = self.ask_social("/user/api/iphone/getAnonUid?udid=fault-run&updatePriority=false")
            uid = str((made or {}).get("uid", ""))
            email = "runner%d@zorbmq.example" % self.seed
            registered = uid and self.ask_social("/user/api/core/registerUser", {
                "uid": uid, "userName": "runner%d" % self.seed, "email": email, "password": "goal7"})
            signed = registered and self.ask_social("/user/api/iphone/authenticateUser?uid=%s&email=%s&password=goal7"
                                                    "&udid=%s" % (uid, email, device))
            if not signed:
                raise Failed("identity: the social server did not make the new account")
            return {"name": "new account %s" % uid, "uid": uid, "team": "Club " + uid, "email": email, "password": "goal7"}
        person = dict(PEOPLE[name], name=name)
        if not self.ask_social("/user/api/iphone/authenticateUser?uid=%s&encryptedToken=fault-run&udid=%s"
                               % (person["uid"], device)):
            raise Failed("identity: the social server did not sign %s in" % name)
        return person

    def foreground(self):
        """The program's window hidden and shown again: it goes to the background and back."""
        found = subprocess.run(["xdotool", "search", "--name", "^zorbmq$"], env=dict(os.environ, DISPLAY=self.display),
                               capture_output=True, text=True, timeout=60)
        windows = found.stdout.split()
        if not windows:
            raise Failed("identity: no window of the program to hide")
        self.note("window hidden and shown")
        self.xdotool("windowunmap", "--sync", windows[0])
        self.xdotool("windowmap", "--sync", windows[0])

    def switch_to(self, name):
        """The identity step: `name` signed in on the device, the window hidden and shown, and the
        game followed to Home with that person's team. Messages on the way are closed."""
        self.note_payers()
        person = self.sign_in_elsewhere(name)
        person.update(asked=time.monotonic(), followed=None, ended=None, mark=len(self.whole_output()))
        self.people.append(person)
        self.note("signed in as %s elsewhere (uid %s)" % (person["name"], person["uid"]))
        self.foreground()
        hud = lambda: "%sHUD %s," % (TRACE, person["team"]) in self.whole_output()[person["mark"]:]
        for _ in range(10):
            shown = self.wait(lambda: hud() or self.error_shown() or self.screen().face() is not None)
            if hud() or not shown or self.close_messages() == "stuck":
                break
        if not hud():
            self.fail("identity", "the game did not follow the sign-in of %s (no HUD of %s)" % (person["name"], person["team"]))
        person["followed"] = time.monotonic()
        self.note("the game follows %s" % person["name"])
        self.reach_home()
        return person

    def hold_then_switch(self, server, path):
        """The identity step while a request is out: `path` held at its server (armed before the
        request goes) for the drawn time, the change made once it was sent; a record is answered
        500 instead, and so is every record again until the change is made: its payment is kept
        for the payer while another person signs in."""
        if server == "game":
            self.control(server, {"id": "identity", "path": path, "hold": self.plan["hold"]})
            return
        self.control(server, {"id": "identity", "path": path, "refuse": "500"})
        for nth in range(2, RECORDS_REFUSED):
            self.control(server, {"id": "identity-%d" % nth, "path": path, "nth": nth, "refuse": "500"})

    def switch_when_held(self):
        """Once the held request was sent: the identity step (once a run)."""
        if self.identity_done:
            return
        server = "game" if self.plan["moment"] in ("login", "credit") else "social"
        if not self.wait(lambda: any(d.get("id") == "identity" for d in self.control_done(server)), 60):
            self.note("the held request did not go: the identity step all the same")
            self.uncontrol(server, "identity")
        self.identity_done = True
        person = self.switch_to(self.plan["who"])
        if server == "social":
            # The payment kept meanwhile is recorded again once the server answers again.
            for nth in range(2, RECORDS_REFUSED):
                self.uncontrol(server, "identity-%d" % nth)
        return person

    # ---- the person's road ----
    def close_error(self):
        """The Error screen's button (Retry, or OK back to the tab) until the screen goes."""
        if not self.click_until(RETRY, lambda: not self.error_shown()):
            raise Failed("message: the Error screen's button did not close it")

    def loading_stays(self):
        """Why Loading (or a screen of its colour) did not give way."""
        if not self.loading_shown():
            return "neither Home nor the Error screen"
        if self.last_screen() == "SignIn":
            return "the sign-in screen stays, though no automatic sign-in was told refused"
        return "Loading stays"

    def reach_home(self):
        """Home, by itself or through the Error screen's button (and the sign-in by hand that a
        refused automatic sign-in leads to); Loading must give way."""
        for _ in range(20):
            if not self.wait(lambda: self.home_shown() or self.error_shown() or self.sign_in_asked()):
                raise Failed("loading: %s" % self.loading_stays())
            if self.sign_in_asked():
                self.sign_in_by_hand()
                continue
            if not self.error_shown():
                return
            self.close_error()
        raise Failed("loading: the Error screen came back 20 times")

    def after_error(self):
        """Where the Error screen's button leads: its OK back to the screen it came over (or on to
        the sign-in, after a refused automatic sign-in), its Retry through Loading to Home (or the
        Error again, closed the same way)."""
        for _ in range(20):
            if not self.wait(lambda: self.error_shown() or self.sign_in_asked() or (
                    not self.loading_shown() and self.last_screen() not in ("Loading", "Error", "SignIn"))):
                raise Failed("loading: %s" % self.loading_stays())
            if self.sign_in_asked():
                self.sign_in_by_hand()
                continue
            if not self.error_shown():
                return
            self.close_error()
        raise Failed("loading: the Error screen came back 20 times")

    # ---- the sign-in by hand ----
    def sign_in_asked(self):
        """The SignIn screen shows (Loading's colour; the movie names it) after the program told
        an automatic sign-in refused: the person has to sign in."""
        text = self.output()
        told = text.rfind(TRACE + SIGN_IN_REFUSED)
        return (told >= 0 and self.last_screen() == "SignIn" and text.rfind(TRACE + "SignIn\n") > told and
                self.loading_shown() and self.screen().face() is None)

    def count_in(self, top_left, bottom_right, colour, step=1):
        """How many points of the box (every `step`-th) show `colour`, in one look."""
        screen, count = self.screen(), 0
        for y in range(top_left[1], bottom_right[1], step):
            row = screen.row(y)
            count += sum(1 for x in range(top_left[0], bottom_right[0], step) if near(row[x], colour))
        return count

    def column(self, x, top, bottom):
        screen = self.screen()
        return [screen.pixel(x, y) for y in range(top, bottom)]

    def settled(self, x, top, bottom, before):
        """Waits for a column of points to differ from `before` and come to rest: the program said
        its picture is at rest since the column last changed (or it held three seconds while
        something elsewhere moves)."""
        state = {"last": self.column(x, top, bottom), "rests": self.output().count(REST), "since": time.monotonic()}

        def done():
            now = self.column(x, top, bottom)
            if now != state["last"]:
                state.update(last=now, rests=self.output().count(REST), since=time.monotonic())
                return False
            rested = self.output().count(REST) > state["rests"] or time.monotonic() - state["since"] >= 3
            return rested and now != before

        return self.wait(done, 60)

    def focus(self, field, top_left, bottom_right):
        """A click on a text field until it edits (its caret drawn within the box)."""
        return self.click_until(field, lambda: self.count_in(top_left, bottom_right, CARET_BLUE) > 0, 10, 3)

    def bubble_close(self):
        """The middle of the close button of the social module's message bubble by the sign-in's
        Continue, while one shows there."""
        screen = self.screen()
        grey = red = sx = sy = 0
        for y in range(160, 320):
            row = screen.row(y)
            for x in range(150, 440):
                if near(row[x], BUBBLE_GREY):
                    grey += 1
                elif near(row[x], BUBBLE_CLOSE_RED):
                    red, sx, sy = red + 1, sx + x, sy + y
        return (sx // red, sy // red) if grey >= 1000 and red >= 50 else None

    def social_asked(self, part, email=False):
        """How many requests of the program's the social server got whose line holds `part` (with
        `email`, those naming an address: a sign-in by address, not by a stored token)."""
        return sum(1 for e in self.requests("social") if part in e["line"] and not e["ours"] and
                   (not email or "email=" in e["line"]))

    def sign_in_by_hand(self):
        """The person the run expects signs in from the SignIn screen as a person would: Sign in,
        their address, Continue, their password, Sign In; then the start-up goes on."""
        person = self.person()
        if not person.get("email"):
            raise Failed("loading: the sign-in screen asks for a sign-in, and %s has no address and password the "
                         "run can type" % person["name"])
        self.note("the sign-in screen after a refused automatic sign-in: %s signs in by hand" % person["name"])
        shown = self.printed("Social shown\n")
        if not self.click_until(GAME_SIGN_IN, lambda: self.printed("Social shown\n") > shown, 5):
            raise Failed("loading: the sign-in screen's Sign in did not open the sign-in")
        self.settled(EMAIL_FIELD[0] - 140, EMAIL_FIELD[1] - 10, EMAIL_FIELD[1] + 10, None)
        if not self.focus(EMAIL_FIELD, (90, 150), (390, 230)):
            raise Failed("loading: the sign-in's e-mail field did not edit")
        self.xdotool("type", "--delay", "60", person["email"])
        # The password page comes with the server's answer about the address: its field is pressed
        # once it is drawn and holds still (a press on the e-mail page before would be lost).
        column = (PASSWORD_FIELD[0] - 140, PASSWORD_FIELD[1] - 15, PASSWORD_FIELD[1] + 15)
        email_page = self.column(*column)
        checks = self.social_asked("/user/api/core/getRegisteredUsersByEmail")
        for _ in range(10):
            close = self.bubble_close()
            if close:
                self.click(close)
                self.wait(lambda: self.bubble_close() is None, 10)
            self.click(EMAIL_CONTINUE)
            if self.wait(lambda: self.social_asked("/user/api/core/getRegisteredUsersByEmail") > checks, 10):
                break
        else:
            raise Failed("loading: the sign-in's Continue did not ask the server about the address")
        self.settled(*column, email_page)
        if not self.focus(PASSWORD_FIELD, (90, 118), (390, 148)):
            raise Failed("loading: the sign-in's password field did not edit")
        self.xdotool("type", "--delay", "60", person["password"])
        signed = self.social_asked("/user/api/iphone/authenticateUser?", email=True)
        if not self.click_until(PASSWORD_SIGN_IN,
                                lambda: self.social_asked("/user/api/iphone/authenticateUser?", email=True) > signed, 10):
            raise Failed("loading: the sign-in's Sign In did not ask the server")
        if not self.wait(lambda: self.last_screen() != "SignIn"):
            raise Failed("loading: the sign-in screen stays after %s signed in by hand" % person["name"])
        self.note("%s signed in by hand" % person["name"])

    def close_messages(self):
        """Every alert shown is closed by its (first) button; an Error screen by its own. A
        progress message (its wheel drawn) is waited out: it goes by itself when its wait ends. An
        alert over the Error screen holds it (alerts take every press): the alert goes first."""
        for _ in range(10):
            face = self.screen().face()
            if not face and self.error_shown():
                self.close_error()
                self.after_error()
                return "error"
            if not face:
                return None
            if self.screen().wheel(face[0]) is not None:
                self.wheel_turns(face)
                if self.wait(lambda: (lambda f: not f or other_face(f, face))(self.screen().face())):
                    continue
                self.fail("message", "a progress message did not end")
            # Gone, or followed by another message at the same place (the program prints each alert
            # as it comes up).
            alerts = self.whole_output().count("\n" + ALERT)
            gone = lambda: ((lambda f: not f or other_face(f, face))(self.screen().face()) or
                            self.whole_output().count("\n" + ALERT) > alerts)
            self.click(face[0])
            if not self.wait(gone, 5):
                # The same message after its button: shown twice, or its click lost.
                self.click(face[0])
                if not self.wait(gone, 30):
                    self.fail("message", "a message did not close by its button")
                    return "stuck"
                self.fail("message", "a message took two clicks of its button (shown twice, or a click lost)")
        return "stuck"

    def wheel_turns(self, face):
        """A progress message's wheel turns: its picture changes within two seconds (a wheel that
        stands still looks like a wait that hangs). Told once a run."""
        first = self.screen().wheel(face[0])
        for _ in range(14):
            time.sleep(0.15)
            screen = self.screen()
            now = screen.face()
            if not now or other_face(now, face):
                return True
            wheel = screen.wheel(face[0])
            if wheel is None or wheel != first:
                return True
        if not self.still_wheel:
            self.still_wheel = True
            self.fail("message", "a progress message's wheel stands still")
        return False

    def start_up(self):
        if not self.wait(lambda: self.output().count(TRACE) > 0 and self.screen().ok):
            raise Failed("loading: the program showed nothing")
        self.reach_home()
        # The demo's tour goes through the tabs once (an error ends it).
        self.wait(lambda: self.printed("Tour done\n") or self.error_shown())
        self.reach_home()

    def open_store(self):
        """The Store tab until its products are listed; the tab again while it is not filled."""
        for _ in range(30):
            items = self.printed("Item ")
            stores = self.printed("Store\n")
            if self.error_shown():
                self.close_error()
                self.after_error()
            if not self.click_until(STORE_TAB, lambda: self.printed("Store\n") > stores or self.error_shown()):
                raise Failed("message: the Store tab did not open the Store")
            if self.wait(lambda: self.printed("Item ") > items or self.error_shown(), PATIENCE):
                if not self.error_shown():
                    return True
                continue
            if self.past(self.filled_since, GUARD):
                self.fail("store", "the Store did not fill")
                return False
        self.fail("store", "the Store did not fill")
        return False

    def buy_in_store(self, relaunch=None):
        """The first row bought; its wait ends with a message, which closes. A purchase refused
        must leave the rows taking clicks, and the next Buy pays anew: the row is bought again once.
        With `relaunch` (the server whose purchase request is held), the program is relaunched in the
        middle of the purchase."""
        for attempt in range(2):
            before = self.payments()
            refused = len(self.purchase_refusals())
            window = {"what": "Store", "from": len(self.whole_output()), "to": None, "paid": {}}
            self.windows.append(window)
            identity = self.plan["mode"] == "identity" and self.plan["moment"] in ("credit", "record") and not attempt
            if relaunch and not attempt:
                self.control(relaunch, {"id": "held", "path": PURCHASE[relaunch], "hold": HOLD})
            if identity:
                self.hold_then_switch("game" if self.plan["moment"] == "credit" else "social",
                                      PURCHASE["game" if self.plan["moment"] == "credit" else "social"])
            bought = self.printed("Buy ") - self.printed("Buy ignored")
            ignored = self.printed("Buy ignored")
            ended = self.printed("Purchase ended\n")
            if not self.click_until(STORE_ROW, lambda: self.printed("Buy ") - self.printed("Buy ignored") > bought, 3):
                jammed = " (\"Buy ignored\")" if self.printed("Buy ignored") > ignored else ""
                self.fail("store", "a row's click bought nothing%s" % jammed)
                return
            if relaunch and not attempt:
                self.relaunch(relaunch, before)
                self.game_paid.update(self.relaunched)
                return
            if identity:
                # The purchase's end belongs to the session the change ended: the person goes on
                # as the one signed in now.
                self.switch_when_held()
                self.game_paid.update({t: p for t, p in self.payments().items() if t not in before})
                window.update(to=len(self.whole_output()), paid=dict(self.game_paid))
                return
            told = False
            while True:
                shown = self.wait(lambda: self.error_shown() or self.screen().face() is not None or
                                  self.printed("Purchase ended\n") > ended)
                if not shown:
                    self.game_paid.update({t: p for t, p in self.payments().items() if t not in before})
                    self.fail("message", "the purchase's wait did not end")
                    return
                if self.error_shown() or self.screen().face():
                    told = True
                    self.game_paid.update({t: p for t, p in self.payments().items() if t not in before})
                    if self.close_messages() == "error":
                        # Back to the Store after the Retry: its wait goes on there.
                        self.filled_since = time.monotonic()
                        self.open_store()
                    continue
                break
            self.game_paid.update({t: p for t, p in self.payments().items() if t not in before})
            if not told and not self.wait(lambda: self.screen().face() is not None or self.error_shown(), 20):
                self.fail("message", "the purchase ended with no message")
                return
            self.close_messages()
            self.note_payers()
            window.update(to=len(self.whole_output()),
                          paid={t: p for t, p in self.payments().items() if t not in before})
            if len(self.purchase_refusals()) == refused or attempt:
                return
            self.note("the purchase was refused: the row is bought again")
            if self.last_screen() != "Store" or self.error_shown():
                self.filled_since = time.monotonic()
                if not self.open_store():
                    return

    def purchase_refusals(self):
        """The refusals that said "no" to a purchase request so far."""
        server = self.plan["server"]
        return [d for d in self.control_done(server) if d.get("id") == "refusal" and
                PURCHASE[server] in d.get("request", "") and d.get("refuse") in REFUSING[server]]

    def payments(self):
        """The payments the platform store took so far: {transaction id: product}."""
        state = self.store_state()
        found = {}
        for key in ("unfinished", "owned"):
            for entry in state.get(key, []) if isinstance(state.get(key), list) else []:
                if isinstance(entry, dict) and entry.get("id"):  # a payment not settled has no id yet
                    found[str(entry["id"])] = str(entry.get("product", ""))
        return found

    def shop_wait(self, target):
        """Waits in the Item shop for target(); a progress message (its spinner turning) may show on
        the way, and the wait may end with a message that stands still instead, which must close.
        True when target() came."""
        progress = False
        message = []
        asked = time.monotonic()
        reached = target
        # The item's button counts once no message stands over the shop.
        target = lambda: reached() and self.screen().face() is None

        def look():
            nonlocal progress
            if target():
                return True
            face = self.screen().face()
            if face is None:
                if not progress:
                    # Nothing at all in answer: a shop still busy dropped the click; a person clicks
                    # again.
                    return not self.pausing and time.monotonic() - max(asked, self.resumed) > 10
                # The progress message gone: the target, or a message, follows.
                return not self.wait(lambda: target() or self.screen().face() is not None, 5)
            if self.screen().wheel(face[0]) is not None:
                if not progress:
                    self.pictures += 1
                    self.note("a progress message shows (progress-%d.png)" % self.pictures)
                    self.screen().png(os.path.join(self.work, "progress-%d.png" % self.pictures))
                    self.wheel_turns(face)
                progress = True
                return False
            self.pictures += 1
            self.note("a message shows, its button at %d,%d (message-%d.png)" % (face[0] + (self.pictures,)))
            self.screen().png(os.path.join(self.work, "message-%d.png" % self.pictures))
            message.append(face)
            return True

        if not self.wait(look):
            self.fail("message", "the Item shop's wait did not end")
            self.close_messages()
            return target()
        if target():
            return True
        if not message:
            if progress:
                self.fail("message", "the Item shop's wait ended with no message")
            else:
                self.note("the click brought nothing")
            return False
        if self.close_messages() == "error":
            return False
        return target()

    def item_shop(self, relaunch=None):
        """The Item shop; the first item that offers Buy Now is bought until it shows Install, then
        Install until it shows Installed. With `relaunch` ("shop", or "deferred": the platform store
        defers the payment, and settles it at the next launch), the program is relaunched in the
        middle of the purchase, whose item must show bought once the person comes back."""
        def offered():
            return next((b for b in SHOP_BUTTONS if self.shows(b, BUY_NOW_ORANGE)), None)

        for _ in self.tries():
            if not self.click_until(ITEM_SHOP, self.shop_shown, 5):
                self.fail("message", "the Item shop did not open")
                return
            if self.shop_wait(lambda: offered() is not None):
                break
            self.leave_shop()
        else:
            self.fail("installed", "the Item shop offered no item to buy")
            return
        button = offered()
        before = self.payments()
        window = {"what": "Item shop", "from": len(self.whole_output()), "to": None, "paid": {}}
        self.windows.append(window)
        bought = lambda: self.shows(button, INSTALL_BLUE) or self.shows(button, INSTALLED_GREY)
        if relaunch:
            if relaunch == "deferred":
                self.click(button)
                if not self.wait(lambda: any(e.get("product") == DEFERRED for e in self.unfinished() if isinstance(e, dict)),
                                 30):
                    self.note("no deferred payment in the store's state: relaunch all the same")
                self.write_store_script(deferred=False)
                self.relaunch(None, before)
            else:
                self.control("social", {"id": "held", "path": PURCHASE["social"], "hold": HOLD})
                self.click(button)
                self.relaunch("social", before)
            self.open_store_for_shop()
            for _ in self.tries():
                if not self.click_until(ITEM_SHOP, self.shop_shown, 5):
                    self.fail("message", "the Item shop did not open after the relaunch")
                    return
                if self.shop_wait(bought):
                    break
                self.leave_shop()
            else:
                self.fail("relaunch", "the Item shop does not show the item paid before the relaunch as bought")
                self.shop_paid = {t: p for t, p in self.payments().items() if t not in before}
                self.leave_shop()
                return
            # A deferred payment has its transaction once the store settled it, after the relaunch.
            self.relaunched.update({t: p for t, p in self.payments().items() if t not in before})
        else:
            for _ in self.tries():
                self.click(button)
                if self.shop_wait(lambda: self.shows(button, INSTALL_BLUE)):
                    break
                if not self.shop_shown():
                    self.fail("installed", "the Item shop closed during its purchase")
                    return
                self.wait(lambda: self.shows(button, BUY_NOW_ORANGE) or self.shows(button, INSTALL_BLUE), 10)
                if self.shows(button, INSTALL_BLUE):
                    break
            else:
                self.fail("installed", "Buy Now did not buy in three tries after the pause")
                return
        self.shop_paid = {t: p for t, p in self.payments().items() if t not in before}
        self.note_payers()
        window.update(to=len(self.whole_output()), paid=dict(self.shop_paid))
        if not self.shop_paid:
            self.fail("asker", "the Item shop shows the item bought without a payment of its own")
        if not self.shows(button, INSTALLED_GREY):
            for _ in self.tries():
                self.click(button)
                if self.shop_wait(lambda: self.shows(button, INSTALLED_GREY)):
                    break
            else:
                self.fail("installed", "Install did not install in three tries after the pause")
        self.leave_shop()

    def leave_shop(self):
        self.close_messages()
        if self.shop_shown() and not self.click_until(SHOP_EXIT, lambda: not self.shop_shown(), 5):
            self.fail("message", "Exit did not leave the Item shop")

    # ---- the wire ----
    def check_wire(self):
        """Each payment's road on the wire, as its asker must have taken it."""
        premium, records = {}, {}
        for entry in self.requests("game"):
            if entry["line"].startswith("POST " + PURCHASE["game"]):
                m = re.search(r'"transactionID"\s*:\s*"([^"]*)"', entry["body"])
                if m:
                    premium.setdefault(m.group(1), []).append(entry)
        for entry in self.requests("social"):
            if PURCHASE["social"] in entry["line"]:
                m = re.search(r"[?&]transactionId=(?:1-|1%2D)?([^&\s]*)", entry["line"])
                if m:
                    records.setdefault(m.group(1), []).append(entry)
        game, shop = set(self.game_paid), set(self.shop_paid) - set(self.game_paid)

        def answers(sent):
            return ",".join("%s%s" % (e["status"] if e["status"] is not None else "none",
                                      "(refused %s)" % e["refused"] if e["refused"] else "") for e in sent)

        def refused(sent, server):
            """The requests after the first that said "no", or None when none said it."""
            for i, e in enumerate(sent):
                if e["refused"] in REFUSING[server]:
                    return sent[i + 1:]
            return None

        # A relaunch, or a change of who is signed in, ends what was out before it: its answer is
        # not heard (an answer of an ended session changes nothing).
        ends = self.relaunches + [p["ended"] for p in self.people[1:]]

        def heard(e):
            return (e["answered"] is not None and e["answered"] - e["seen"] < HEARD and
                    not any(e["seen"] <= r <= e["answered"] for r in ends))

        def again(sent):
            """Sent again after an answer of success that the program heard."""
            for i, e in enumerate(sent):
                if e["status"] == 200 and not e["refused"] and heard(e) and sent[i + 1:]:
                    return len(sent) - i - 1
            return 0

        def fail(what):
            self.failures.append(what)

        for t in sorted(premium):
            # A credit goes out only on its payer's game session.
            payer = self.payer.get(t)
            strays = sorted({e["key"] for e in premium[t] if payer and key_person(e["key"]) != payer})
            if strays:
                fail("payer: the payment %s of uid %s went to /premium on another person's session (%s)"
                     % (t, payer, ", ".join(str(k) for k in strays)))
        for t in sorted(game):
            sent, recs = premium.get(t, []), records.get(t, [])
            later = refused(recs, "social")
            if later is not None:
                if later:
                    fail("credited: the game's payment %s was recorded again after its record was refused" % t)
                if sent:
                    fail("credited: the game's payment %s went to /premium though its record was refused" % t)
                continue
            if again(recs):
                fail("credited: the game's payment %s was recorded again after its record was answered" % t)
            if not sent:
                fail("credited: the game's payment %s never reached the game server (records: %s)" % (t, answers(recs)))
                continue
            later = refused(sent, "game")
            if later is not None:
                if later:
                    fail("credited: the game's payment %s was sent to /premium again after its refusal" % t)
                continue
            if not any(e["status"] == 200 and not e["refused"] for e in sent):
                if t not in self.pending():
                    fail("credited: the game's payment %s was never answered with its credit, and is not kept pending "
                         "(answers: %s)" % (t, answers(sent)))
            elif not any(e["status"] == 200 and not e["refused"] and heard(e) and key_person(e["key"]) == self.payer.get(t)
                         for e in sent) and t not in self.pending():
                fail("credited: the game's payment %s was never credited on its payer's session in time (answers: %s)"
                     % (t, answers(sent)))
            elif again(sent):
                fail("credited: the game's payment %s was sent to /premium %d more times after its credit was "
                     "answered" % (t, again(sent)))
        for t in sorted(shop):
            recs = records.get(t, [])
            if t in premium:
                fail("asker: the Item shop's payment %s was credited at the game server" % t)
            later = refused(recs, "social")
            if later is not None:
                if later:
                    fail("installed: the Item shop's payment %s was recorded again after its record was refused" % t)
                continue
            if not any(e["status"] == 200 and not e["refused"] for e in recs):
                fail("installed: the Item shop's payment %s was never recorded (answers: %s)" % (t, answers(recs)))
            elif again(recs):
                fail("installed: the Item shop's payment %s was recorded %d more times after its record was answered"
                     % (t, again(recs)))
        for t in sorted(set(premium) - game - shop):
            fail("asker: transaction %s credited at the game server, paid by nobody in the run's steps" % t)
        if self.relaunched is not None:
            for t in sorted(self.relaunched):
                if self.plan["relaunch"] in ("shop", "deferred") and t in premium:
                    fail("relaunch: the Item shop's payment %s, paid before the relaunch, went to /premium" % t)
                if self.plan["relaunch"] == "store" and t not in premium and refused(records.get(t, []), "social") is None:
                    fail("relaunch: the game's payment %s, paid before the relaunch, was never credited" % t)
        # A refusal of the credit with a message ends the purchase with that message (the demo
        # traces what its error screen shows).
        for done in self.control_done("game"):
            if (done.get("id") == "refusal" and done.get("refuse") == "800" and PURCHASE["game"] in done.get("request", "")
                    and refusals.MESSAGE not in self.whole_output()):
                fail("message: the game server's refusal of /premium did not show its message")
        left = [str(e.get("id")) for e in self.unfinished() if isinstance(e, dict)]
        if left:
            fail("finished: payments not finished with the platform store at the end: %s" % ", ".join(left))
        self.outcomes = {t: self.outcome(records.get(t, []), premium.get(t, []) if t in game else None, heard)
                         for t in game | shop}
        # When the first record of each payment got a clear answer that was heard (None: it got none).
        self.first_answered = {t: (sent[0]["answered"] or sent[0]["seen"])
                               if sent and (sent[0]["refused"] in REFUSING["social"] or
                                            (sent[0]["status"] == 200 and not sent[0]["refused"] and heard(sent[0])))
                               else None
                               for t, sent in records.items()}
        self.wire = {"premium": {t: answers(v) for t, v in premium.items()},
                     "records": {t: answers(v) for t, v in records.items()},
                     "game": sorted(game), "shop": sorted(shop), "relaunched": sorted(self.relaunched or {})}

    @staticmethod
    def outcome(records, credits, heard):
        """What the servers' logs say became of a payment, as the person must have been told it:
        "refused" (a record or, for the game, a credit said no), "complete" (recorded, and for the
        game credited, in time), else "kept". `credits` is None for an Item shop payment."""
        said_no = lambda sent, server: any(e["refused"] in REFUSING[server] for e in sent)
        ok = lambda sent: any(e["status"] == 200 and not e["refused"] and heard(e) for e in sent)
        if said_no(records, "social") or (credits and said_no(credits, "game")):
            return "refused"
        if ok(records) and (credits is None or ok(credits)):
            return "complete"
        return "kept"

    def told(self, start, end):
        """What the messages shown between two output offsets said, each with the time the run saw
        it printed: the alerts' texts, and the Error screen's messages the movie traced."""
        said, at = [], start
        for line in self.whole_output()[start:end].split("\n"):
            if line.startswith(ALERT):
                said.append((self.output_time(at), line[len(ALERT):]))
            elif line.startswith(TRACE + refusals.MESSAGE):
                said.append((self.output_time(at), line[len(TRACE):]))
            at += len(line) + 1
        return said

    def check_messages(self):
        """Each message of a purchase's wait against what the servers' logs say became of the
        payments made in it: kept, refused, complete, or nothing taken at all."""
        output = len(self.whole_output())
        for window in self.windows:
            paid = sorted(window["paid"])
            if not paid:
                continue
            ends = {self.outcomes.get(t, "kept") for t in paid}
            for at, text in self.told(window["from"], window["to"] or output):
                lower = text.lower()
                wrong = None
                # "Kept" is wrong only once the record's answer had come: a server paused while the
                # record was out logs it, and answers it, only when it goes on, which may be after
                # the program stopped waiting and told the payment kept.
                before = lambda t: self.first_answered.get(t) is not None and (at is None or self.first_answered[t] < at)
                if "cancel" in lower:
                    wrong = "though the store took %s" % ", ".join(paid)
                elif "kept" in lower and all(before(t) for t in paid):
                    wrong = "though the first record of %s was answered" % ", ".join(paid)
                elif "refused" in lower and "refused" not in ends:
                    wrong = "though no server refused %s" % ", ".join(paid)
                elif "complete" in lower and "not complete" not in lower and "complete" not in ends:
                    wrong = "though %s was not credited" % ", ".join(paid)
                elif "not bought" in lower:
                    wrong = "though the store took %s" % ", ".join(paid)
                if wrong:
                    self.failures.append("message: the %s told \"%s\" %s" % (window["what"], text, wrong))

    def check_sign_in_refusals(self):
        """A sign-in told refused was refused: the social server said no to a request of the run
        (the program asks nothing else of it before its sign-in answers)."""
        told = [line[len(TRACE + SIGN_IN_REFUSED):] for line in self.whole_output().split("\n")
                if line.startswith(TRACE + SIGN_IN_REFUSED)]
        said_no = [d for d in self.control_done("social") if "refuse" in d and d.get("id") == "refusal"]
        if told and not said_no:
            self.failures.append("message: the program told \"%s...\" though the social server refused nothing"
                                 % SIGN_IN_REFUSED.strip())
        # Each of the social server's refusals but an unreadable page says its no in words: those
        # are told, not a status or a result code in their place.
        worded = [d for d in said_no if d["refuse"] != "unreadable"]
        for words in sorted(set(told)):
            if worded and words != refusals.MESSAGE:
                self.failures.append("message: the sign-in's refusal was told as \"%s\", not in the server's words "
                                     "(\"%s\", its %s answer to %s)" % (words, refusals.MESSAGE, worded[0]["refuse"],
                                                                        worded[0]["request"].split("?")[0]))

    def restarts(self):
        """When the game ended the session before each change of who is signed in: its restart
        (the movie traces "RestartGame") after the change, else when it followed."""
        whole = self.whole_output()
        for person in self.people[1:]:
            at = whole.find(TRACE + "RestartGame\n", person["mark"])
            person["ended"] = (self.output_time(at) if at >= 0 else None) or person["followed"] or person["asked"]

    def check_sessions(self):
        """Once the game followed a change of who is signed in, every game request goes out as that
        person (a login naming them, any other request on a session opened for them since the
        change), and the HUD shows their team and a balance of theirs, and no credit is told
        complete but one on their session: nothing of an ended session is used or applied."""
        game = self.requests("game")
        opened = {e["opens"]: e["seen"] for e in game if e["opens"]}
        credits = [e for e in game if e["line"].startswith("POST " + PURCHASE["game"]) and e["status"] == 200
                   and not e["refused"]]
        whole = self.whole_output()
        found = {}
        for i, person in enumerate(self.people):
            if person["followed"] is None:
                continue
            until = self.people[i + 1]["ended"] if i + 1 < len(self.people) else float("inf")
            for entry in game:
                path = entry["line"].split(" ")[1] if " " in entry["line"] else ""
                if not path.startswith("/tq/games/") or not person["followed"] + 2 < entry["seen"] < until:
                    continue
                # What the next person's change already started is theirs (the run sees the game's
                # restart a look late).
                following = self.people[i + 1] if i + 1 < len(self.people) else None
                if following and entry["seen"] >= following["asked"] and (
                        following["uid"] in (key_person(entry["key"]), parse_qs(path.partition("?")[2]).get("sid", [""])[0])):
                    continue
                if path.split("?")[0] == LOGIN and "action=reset" not in path:
                    sid = parse_qs(path.partition("?")[2]).get("sid", [""])[0]
                    if sid != person["uid"]:
                        found.setdefault("a login as uid %s while %s was signed in" % (sid, person["name"]), path)
                elif entry["key"] and key_person(entry["key"]) != person["uid"]:
                    found.setdefault("requests on the session %s while %s was signed in" % (entry["key"], person["name"]), path)
                elif entry["key"] and opened.get(entry["key"], 0) < person["ended"] and i > 0:
                    found.setdefault("requests on the ended session %s after %s signed in" % (entry["key"], person["name"]), path)
            # From the first HUD of the person's team on (the one before may still show meanwhile).
            start = whole.find(TRACE + "HUD " + person["team"] + ",", person["mark"])
            end = len(whole)
            if i + 1 < len(self.people):
                # The next person's: from the game's restart for them on (a receipt kept for them
                # may be credited at their login, before their HUD).
                following = self.people[i + 1]
                end = whole.find(TRACE + "RestartGame\n", following["mark"])
                end = following["mark"] if end < 0 else end
            # Their balance: the demo's 25 premium coins, 100 more for each transaction credited on
            # a session of theirs.
            theirs = [e for e in credits if key_person(e["key"]) == person["uid"]]
            bought = {re.search(r'"transactionID"\s*:\s*"([^"]*)"', e["body"]).group(1) for e in theirs
                      if re.search(r'"transactionID"\s*:\s*"([^"]*)"', e["body"])}
            balances = {25 + 100 * k for k in range(len(bought) + 1)}
            complete = 0
            for line in whole[start:end].split("\n") if start >= 0 else []:
                if line.startswith(TRACE + "HUD ") and person["team"] + "," not in line and i > 0:
                    found.setdefault("the HUD showed %s while %s was signed in" % (line[len(TRACE) + 4:].split(",")[0],
                                                                                  person["name"]), "")
                elif line.startswith(TRACE + "Premium ") and line[len(TRACE) + 8:].strip().isdigit():
                    if int(line[len(TRACE) + 8:]) not in balances:
                        found.setdefault("the HUD showed %s premium coins while %s was signed in (theirs: %s)"
                                         % (line[len(TRACE) + 8:], person["name"],
                                            ", ".join(str(b) for b in sorted(balances))), "")
                elif line.startswith(ALERT) and "purchase complete" in line.lower():
                    complete += 1
            heard = [e for e in theirs if e["answered"] and person["followed"] - 1 <= e["answered"] < until]
            if complete > len(heard):
                found.setdefault("a purchase told complete while %s was signed in, of no credit on their session"
                                 % person["name"], "")
        for what, path in found.items():
            self.failures.append("session: %s%s" % (what, " (%s)" % path.split("?")[0] if path else ""))

    def check_files(self):
        """What the program left in Documents at its end: each game payment neither credited nor
        refused still pending as a receipt ("receipt-HEX" or transTemp.bin), none credited or of the
        Item shop pending; the askers file ("StorePaymentAskers.json") holding an asker for each
        payment the platform store still holds unfinished, and none for a finished one."""
        documents = os.path.join(self.work, "work", "Documents")
        pending = self.pending()
        unfinished = {str(e.get("id")) for e in self.unfinished() if isinstance(e, dict) and e.get("id")}
        for t in sorted(set(self.game_paid)):
            end = self.outcomes.get(t)
            if end == "complete" and t in pending:
                self.failures.append("files: the game's payment %s, credited, is still a pending receipt" % t)
            elif end == "kept" and t not in pending | unfinished and not self.finished_record(t):
                self.failures.append("files: the game's payment %s is neither credited, nor a pending receipt, nor "
                                     "unfinished: lost" % t)
        for t in sorted(set(self.shop_paid) - set(self.game_paid)):
            if t in pending:
                self.failures.append("asker: the Item shop's payment %s is pending as a game receipt" % t)
        try:
            with open(os.path.join(documents, "StorePaymentAskers.json")) as f:
                askers = json.load(f).get("askers", {})
        except (OSError, ValueError, AttributeError):
            askers = {}
        if not isinstance(askers, dict):
            self.failures.append("files: StorePaymentAskers.json holds no askers table")
            return
        for t in sorted(set(askers) - unfinished):
            self.failures.append("files: the askers file keeps %s, which the platform store finished" % t)
        for t in sorted(unfinished - set(askers)):
            self.failures.append("files: the unfinished payment %s has no asker in the askers file" % t)

    def pending(self):
        """The game's pending receipts in Documents: the transactions "receipt-HEX" files name, and
        the keys of transTemp.bin."""
        documents = os.path.join(self.work, "work", "Documents")
        pending = set()
        try:
            names = os.listdir(documents)
        except OSError:
            names = []
        for name in names:
            if name.startswith("receipt-") and not name.startswith("receipt-x"):
                try:
                    pending.add(bytes.fromhex(name[8:]).decode("utf-8", "replace"))
                except ValueError:
                    pass
        try:
            with open(os.path.join(documents, "transTemp.bin"), "rb") as f:
                typed = keyed_archive.to_typed(plistlib.loads(f.read()))
            pending.update(key for key, _ in typed.get("dict", []) if isinstance(key, str))
        except (OSError, ValueError, keyed_archive.ArchiveError, plistlib.InvalidFileException):
            pass
        return pending

    def finished_record(self, t):
        """Whether a game payment's record was refused (the payment then finished, nothing to
        credit)."""
        return any(e["refused"] in REFUSING["social"] for e in self.requests("social")
                   if PURCHASE["social"] in e["line"] and t in e["line"])

    # ---- the whole run ----
    def start(self):
        fb = os.path.join(self.work, "fb")
        os.makedirs(fb, exist_ok=True)
        read, write = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "640x600x24", "-fbdir", fb,
                                      "-nolisten", "tcp"], pass_fds=(write,), stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        os.close(write)
        number = b""
        deadline = time.monotonic() + GUARD
        while b"\n" not in number and time.monotonic() < deadline:
            chunk = os.read(read, 16)
            if not chunk:
                break
            number += chunk
        os.close(read)
        if b"\n" not in number:
            raise Failed("program: Xvfb did not start")
        self.display = ":" + number.decode().strip()
        with open(os.path.join(self.work, "output.txt"), "wb") as out:
            self.demo = subprocess.Popen(
                [sys.executable, os.path.join(TOOLS, "run_demo.py"), "--program", self.args.program, "--demo",
                 self.args.demo, "--work", os.path.join(self.work, "work"), "--store-script", self.store_script(),
                 "--"] + self.args.options,
                env=dict(os.environ, DISPLAY=self.display), stdout=out, stderr=subprocess.STDOUT,
                stdin=subprocess.DEVNULL)

    def store_script(self):
        return os.path.join(self.work, "work", "store_script.json")

    def write_store_script(self, deferred):
        """The platform store's script for the next launch: the demo's, with the deferred product's
        payment left waiting (settled long after the run) or, without `deferred`, bought at once."""
        with open(os.path.join(self.args.demo, "store_script.json")) as f:
            script = json.load(f)
        if deferred:
            script["products"][DEFERRED] = {"outcome": "deferred", "settle": "purchased", "settleAfter": 600}
        with open(self.store_script() + ".tmp", "w") as f:
            json.dump(script, f)
        os.replace(self.store_script() + ".tmp", self.store_script())

    def play(self):
        self.game_paid, self.shop_paid, self.wire = {}, {}, {}
        watcher = follower = None
        relaunch = self.plan["relaunch"]
        try:
            os.makedirs(os.path.join(self.work, "work"), exist_ok=True)
            if self.plan["mode"] == "refuse":
                self.arm_refusal()
            identity = self.plan["mode"] == "identity"
            if identity and self.plan["moment"] == "login":
                self.hold_then_switch("game", LOGIN)
            self.write_store_script(deferred=relaunch == "deferred")
            self.start()
            follower = threading.Thread(target=self.follow_logs, daemon=True)
            follower.start()
            if self.plan["mode"] == "pause":
                watcher = threading.Thread(target=self.watch, daemon=True)
                watcher.start()
            if identity and self.plan["moment"] == "login":
                self.switch_when_held()
            self.start_up()
            self.filled_since = time.monotonic()
            if self.open_store():
                self.buy_in_store(self.plan["held"] if relaunch == "store" else None)
                if self.error_shown():
                    self.close_error()
                    self.after_error()
            self.open_store_for_shop()
            self.item_shop(relaunch if relaunch in ("shop", "deferred") else None)
            if identity and self.person()["name"] != "ann":
                # Back to the person who paid first: what is kept for her is hers to settle.
                self.switch_to("ann")
            self.settle()
        except Failed as failure:
            self.fail(str(failure).split(":")[0], str(failure).split(": ", 1)[-1])
        finally:
            self.stop_watch.set()
            if watcher:
                watcher.join()
            if follower:
                follower.join()
            self.note_payers()
            self.restarts()
            self.check_wire()
            self.check_sessions()
            self.check_messages()
            self.check_sign_in_refusals()
            self.stop()
            self.check_files()

    def open_store_for_shop(self):
        if self.error_shown():
            self.close_error()
            self.after_error()
        if self.last_screen() != "Store":
            stores = self.printed("Store\n")
            if not self.click_until(STORE_TAB, lambda: self.printed("Store\n") > stores):
                raise Failed("message: the Store tab did not open the Store")

    def last_screen(self):
        """The screen the demo movie showed last (it traces each one's name)."""
        text = self.output()
        return max(SCREENS, key=lambda name: text.rfind(TRACE + name + "\n"))

    def settle(self):
        """The pause over and every payment finished (or the guard past), as the person leaves; a
        message that comes meanwhile is closed. The payments left are told by the wire's check."""
        self.wait(lambda: not self.pausing, GUARD + MAX_PAUSE)
        self.wait(lambda: not self.unfinished() or self.screen().face() is not None or self.error_shown(), 45)
        if self.screen().face() is not None or self.error_shown():
            self.close_messages()
            self.wait(lambda: not self.unfinished(), 45)

    def unfinished(self):
        state = self.store_state()
        for key, value in state.items():
            if "unfinished" in key.lower() and isinstance(value, list):
                return value
        return []

    def stop(self):
        if self.demo and self.demo.poll() is None:
            self.demo.send_signal(signal.SIGTERM)
            try:
                status = self.demo.wait(60)
                if status != 0:
                    self.failures.append("program: ended with status %d on SIGTERM" % status)
            except subprocess.TimeoutExpired:
                self.demo.kill()
                self.demo.wait()
                self.failures.append("program: did not end on SIGTERM")
        if self.xvfb and self.xvfb.poll() is None:
            self.xvfb.terminate()
            try:
                self.xvfb.wait(10)
            except subprocess.TimeoutExpired:
                self.xvfb.kill()
                self.xvfb.wait()


def run_seed(seed, args):
    plan = plan_of(seed)
    if args.no_pause:
        plan.update(mode="none", relaunch="none")
    if args.pause is not None:
        plan["mode"] = "pause"
        if args.pause:
            server, at, seconds = args.pause.split(":")
            plan.update(server=server, at=int(at), seconds=int(seconds))
    if args.refuse is not None:
        plan["mode"] = "refuse"
        if args.refuse:
            server, at, kind = args.refuse.split(":")
            plan.update(server=server, purchase=at == "purchase", kind=kind)
            if at != "purchase":
                plan["at"] = int(at)
    if args.identity is not None:
        plan["mode"] = "identity"
        if args.identity:
            who, moment, hold = args.identity.split(":")
            plan.update(who=who, moment=moment, hold=int(hold))
    if args.relaunch:
        plan["relaunch"] = args.relaunch
    if plan["mode"] == "identity" and plan["relaunch"] == "store":
        plan["relaunch"] = "none"  # the Store's purchase holds the identity step's request
    work = tempfile.mkdtemp(prefix="fault-%d-" % seed, dir=args.work)
    run = Run(seed, plan, args, work)
    started = time.monotonic()
    run.play()
    if plan["mode"] == "pause":
        where = "%s paused at request %d for %d s" % (plan["server"], plan["at"], plan["seconds"])
        where += " (stopped after %s)" % run.paused_at if run.paused_at else " (never reached)"
    elif plan["mode"] == "refuse":
        met = run.refused_at()
        where = "%s refuses %s with %s" % (plan["server"], "its first %s" % PURCHASE[plan["server"]].split("/")[-1]
                                           if plan["purchase"] else "request %d" % plan["at"], plan["kind"])
        where += " (met %s)" % met if met else " (never reached)"
    elif plan["mode"] == "identity":
        held = {"login": "while the start-up's game login is held %d s" % plan["hold"],
                "credit": "while the Store's credit is held %d s" % plan["hold"],
                "record": "while the Store's records are answered 500"}
        where = "%s signs in %s, then ann again" % (plan["who"], held[plan["moment"]])
        where += "" if run.identity_done else " (never reached)"
    else:
        where = "no fault"
    if plan["relaunch"] == "deferred":
        where += ", relaunch with the Item shop's payment deferred"
    elif plan["relaunch"] != "none":
        where += ", relaunch in the %s's purchase" % ("Item shop" if plan["relaunch"] == "shop" else "Store")
        if plan["relaunch"] == "store":
            where += " (its %s request held)" % ("record" if plan["held"] == "social" else "credit")
    result = "FAIL " + "; ".join(run.failures) if run.failures else "pass"
    line = "seed %d: %s: %s [%d s, %s]" % (seed, where, result, time.monotonic() - started, work)
    with open(os.path.join(work, "result.json"), "w") as f:
        json.dump({"seed": seed, "plan": plan, "pausedAfter": run.paused_at, "refusedAt": run.refused_at(),
                   "failures": run.failures, "wire": run.wire, "payers": run.payer,
                   "people": [{k: v for k, v in p.items() if k != "mark"} for p in run.people]}, f, indent=1)
    if not run.failures and not args.keep:
        shutil.rmtree(work, ignore_errors=True)
        line = line.rsplit(", ", 1)[0] + "]"
    return not run.failures, line


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[1])
    parser.add_argument("--program", required=True)
    parser.add_argument("--demo", required=True)
    parser.add_argument("--seed", type=int)
    parser.add_argument("--seeds", help="A-B: every seed from A to B")
    parser.add_argument("--jobs", type=int, default=1)
    parser.add_argument("--work", help="the folder of the seeds' work folders")
    parser.add_argument("--keep", action="store_true", help="keep the work folders of passed seeds too")
    faults = parser.add_mutually_exclusive_group()
    faults.add_argument("--no-pause", action="store_true", help="play without a fault or a relaunch")
    faults.add_argument("--pause", nargs="?", const="", metavar="SERVER:AT:SECONDS",
                        help="pause mode: the drawn pause, or this one (game:15:60: after the game server's 15th "
                             "request, for 60 s)")
    faults.add_argument("--refuse", nargs="?", const="", metavar="SERVER:AT:KIND",
                        help="refusal mode: the drawn refusal, or this one (social:purchase:403: the first "
                             "recordPurchase answered 403; game:7:unreadable: the game server's 7th request); kinds: " +
                             "; ".join("%s %s" % (n, ", ".join(sorted(k))) for n, k in refusals.REFUSALS.items()))
    faults.add_argument("--identity", nargs="?", const="", metavar="WHO:MOMENT:HOLD",
                        help="identity mode: the drawn step, or this one (kim:credit:10: kim signs in while the "
                             "Store's credit is held 10 s; WHO kim or new, MOMENT login, credit or record)")
    parser.add_argument("--relaunch", choices=("none", "store", "shop", "deferred"),
                        help="the relaunch in place of the drawn one: none, in the Store's purchase or the Item "
                             "shop's, or with the Item shop's payment deferred by the platform store")
    parser.add_argument("options", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    args.options = args.options[1:] if args.options[:1] == ["--"] else args.options
    args.program, args.demo = os.path.abspath(args.program), os.path.abspath(args.demo)
    for given, parts in ((args.pause, 3), (args.refuse, 3), (args.identity, 3)):
        if given and len(given.split(":")) != parts:
            parser.error("a fault is SERVER:AT:SECONDS, SERVER:AT:KIND or WHO:MOMENT:HOLD: %s" % given)
    if args.identity:
        who, moment, hold = args.identity.split(":")
        if who not in ("kim", "new") or moment not in ("login", "credit", "record") or not hold.isdigit():
            parser.error("--identity %s: WHO kim or new, MOMENT login, credit or record, HOLD seconds" % args.identity)
    if args.refuse and args.refuse.split(":")[0] in refusals.REFUSALS:
        server, at, kind = args.refuse.split(":")
        if kind not in refusals.REFUSALS[server] or not (at == "purchase" or at.isdigit()):
            parser.error("--refuse %s: AT is a number or \"purchase\", KIND one of %s" %
                         (args.refuse, ", ".join(sorted(refusals.REFUSALS[server]))))
    elif args.refuse:
        parser.error("--refuse: the server is game or social")
    if args.work:
        os.makedirs(args.work, exist_ok=True)
    seeds = []
    if args.seed is not None:
        seeds.append(args.seed)
    if args.seeds:
        first, _, last = args.seeds.partition("-")
        seeds += range(int(first), int(last or first) + 1)
    if not seeds:
        parser.error("give --seed N or --seeds A-B")
    passed = True
    with ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        for ok, line in pool.map(lambda s: run_seed(s, args), seeds):
            print(line, flush=True)
            passed = passed and ok
    return 0 if passed else 1


if __name__ == "__main__":
    sys.exit(main())
