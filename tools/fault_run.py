#!/usr/bin/env python3
"""A fault-injection run of the demo: a person plays it in a window while one server is paused.

fault_run.py --program ZORBMQ --demo DEMO_FOLDER (--seed N | --seeds A-B) [--jobs J] [--work DIR]
             [--keep] [--no-pause | --pause SERVER:AT:SECONDS] [-- PROGRAM OPTIONS...]

Each seed draws a plan: which fake server is paused (game or social), after which of its requests
(counted in its request log) and for how many seconds (1 to 90). The run starts an Xvfb of its own
and tools/run_demo.py in it, and plays the demo as a person would with xdotool: through the start-up
(pressing the Error screen's Retry when it shows), the Store tab (pressing the tab again while the
store is not filled), a purchase of its first row, the Item shop and its first item's Buy Now, then
Install, and Exit. Meanwhile the chosen server is stopped (SIGSTOP by its pid) once its log holds the
drawn request, and resumed (SIGCONT) when the drawn time is over. Every message that shows is
closed by its button. Each wait is on what the window shows (the screen file of the Xvfb), what the
program prints ("zorbmq: trace ..." of the demo movie) or the servers' logs, bounded by a guard that
starts once the pause is over.

The invariants checked:
  loading    Loading (and the Error screen, by its button) is left: Home is reached
  message    every wait ends: a purchase's wait ends with a message, and each message closes by its
             button
  store      the game's Store fills with its products
  credited   every payment the platform store took for the game's Store reached the game server's
             /premium (which credits a transaction once), and no other payment did
  installed  every payment the platform store took for the Item shop was recorded at the social
             server, and the item shop shows the item bought only after a payment of its own
  asker      no payment is recorded or credited for an asker that did not make it
  program    the program is still running at the end and ends cleanly on SIGTERM

One line per seed: the seed, the server paused, after which request (as drawn, and the request the
server had read when it stopped), for how long, and the result with the failed invariants. The exit
status is 1 when a seed failed. The work folders of failed seeds are kept: the program's output, the
servers' logs and Documents, the person's steps timed from the start ("steps.txt") and a picture
of the window at each failure ("fail-N.png") and at each message the Item shop told ("message-N.png"); --keep keeps all. --pause replays a pause of one's
choice. A seed fixes the plan, not the program's timing: the same pause may meet another moment of
the program in another run. Python 3 standard library only; needs Xvfb and xdotool.
"""

import argparse
import json
import os
import random
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib
from concurrent.futures import ThreadPoolExecutor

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

    def face(self):
        """The alert's button and the word on it (a strip of face-or-not points), or None."""
        middle = self.alert_button()
        if not middle:
            return None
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


def plan_of(seed, pause=True):
    rng = random.Random(seed)
    server = rng.choice(["game", "social"])
    return {"server": server, "at": rng.randint(1, REQUESTS[server]), "seconds": rng.randint(1, MAX_PAUSE),
            "pause": pause}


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

    # ---- what the person sees ----
    def output(self):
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

    def log(self, name):
        try:
            with open(os.path.join(self.work, "work", name + ".log"), errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def requests(self, name):
        """The server's requests: (line, body) each."""
        found = []
        for line in self.log(name).split("\n"):
            if line.startswith("REQUEST "):
                found.append([line[8:], ""])
            elif line.startswith("B ") and found:
                try:
                    found[-1][1] = bytes.fromhex(line[2:]).decode("utf-8", "replace")
                except ValueError:
                    pass
        return found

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
        """Clicks while done() does not follow (a screen still busy may drop a click)."""
        for _ in range(tries):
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

    # ---- the pause ----
    def watch(self):
        server, at = self.plan["server"], self.plan["at"]
        while not self.stop_watch.is_set():
            found = self.requests(server)
            if len(found) >= at:
                with open(os.path.join(self.work, "work", server + ".pid")) as f:
                    pid = int(f.read())
                os.kill(pid, signal.SIGSTOP)
                self.pausing = True
                self.note("%s server stopped after its request %d" % (server, len(found)))
                self.paused_at = "request %d, %s" % (len(found), found[-1][0].split("?")[0])
                try:
                    self.stop_watch.wait(self.plan["seconds"])
                finally:
                    os.kill(pid, signal.SIGCONT)
                    self.note("%s server resumed" % server)
                    self.resumed = time.monotonic()
                    self.pausing = False
                return
            self.stop_watch.wait(0.02)

    # ---- the person's road ----
    def close_error(self):
        """The Error screen's button (Retry, or OK back to the tab) until the screen goes."""
        if not self.click_until(RETRY, lambda: not self.error_shown()):
            raise Failed("message: the Error screen's button did not close it")

    def reach_home(self):
        """Home, by itself or through the Error screen's button; Loading must give way."""
        for _ in range(20):
            if not self.wait(lambda: self.home_shown() or self.error_shown()):
                what = "Loading stays" if self.loading_shown() else "neither Home nor the Error screen"
                raise Failed("loading: %s" % what)
            if not self.error_shown():
                return
            self.close_error()
        raise Failed("loading: the Error screen came back 20 times")

    def close_messages(self):
        """Every alert shown is closed by its button; an Error screen by its own."""
        for _ in range(10):
            if self.error_shown():
                self.close_error()
                self.reach_home()
                return "error"
            face = self.screen().face()
            if not face:
                return None
            self.click(face[0])
            if not self.wait(lambda: (lambda f: not f or other_face(f, face))(self.screen().face()), 30):
                self.fail("message", "a message did not close by its button")
                return "stuck"
        return "stuck"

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
                self.reach_home()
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

    def buy_in_store(self):
        """The first row bought; its wait ends with a message, which closes."""
        bought = self.printed("Buy ") - self.printed("Buy ignored")
        ended = self.printed("Purchase ended\n")
        if not self.click_until(STORE_ROW, lambda: self.printed("Buy ") - self.printed("Buy ignored") > bought, 3):
            self.fail("store", "a row's click bought nothing")
            return
        self.game_paid = self.payments()
        told = False
        while True:
            shown = self.wait(lambda: self.error_shown() or self.screen().face() is not None or
                              self.printed("Purchase ended\n") > ended)
            if not shown:
                self.fail("message", "the purchase's wait did not end")
                return
            if self.error_shown() or self.screen().face():
                told = True
                self.game_paid = self.payments()
                if self.close_messages() == "error":
                    # Back to the Store after the Retry: its wait goes on there.
                    self.filled_since = time.monotonic()
                    self.open_store()
                continue
            break
        self.game_paid = self.payments()
        if not told and not self.wait(lambda: self.screen().face() is not None or self.error_shown(), 20):
            self.fail("message", "the purchase ended with no message")
            return
        self.close_messages()

    def payments(self):
        """The payments the platform store took so far: {transaction id: product}."""
        state = self.store_state()
        found = {}
        for key in ("unfinished", "owned"):
            for entry in state.get(key, []) if isinstance(state.get(key), list) else []:
                if isinstance(entry, dict) and "id" in entry:
                    found[str(entry["id"])] = str(entry.get("product", ""))
        return found

    def animating(self, face):
        """True when the message of `face` moves: a progress message's spinner turns above its button
        (a message that tells a result stands still)."""
        def band(screen):
            x, y = face[0]
            return [screen.row(row)[max(x - 150, 0):x + 150:2] for row in range(max(y - 75, 0), y - 20, 2)]

        first = band(self.screen())
        for _ in range(10):
            time.sleep(0.15)
            screen = self.screen()
            now = screen.face()
            if not now or other_face(now, face):
                return True
            if band(screen) != first:
                return True
        return False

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
            if self.animating(face):
                if not progress:
                    self.note("a progress message shows")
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

    def item_shop(self):
        """The Item shop; the first item that offers Buy Now is bought until it shows Install, then
        Install until it shows Installed."""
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
        if not self.shop_paid:
            self.fail("asker", "the Item shop shows the item bought without a payment of its own")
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
        premium, records = {}, {}
        for line, body in self.requests("game"):
            if line.startswith("POST /tq/games/zorbmarquee/premium"):
                m = re.search(r'"transactionID"\s*:\s*"([^"]*)"', body)
                if m:
                    premium[m.group(1)] = premium.get(m.group(1), 0) + 1
        for line, _ in self.requests("social"):
            if "/drm/api/iphone/recordPurchase" in line:
                m = re.search(r"[?&]transactionId=(?:1-|1%2D)?([^&]*)", line)
                if m:
                    records[m.group(1)] = records.get(m.group(1), 0) + 1
        game, shop = set(self.game_paid), set(self.shop_paid) - set(self.game_paid)
        for t in sorted(game):
            if t not in premium:
                self.failures.append("credited: the game's payment %s never reached the game server (records %d)"
                                     % (t, records.get(t, 0)))
        for t in sorted(shop):
            if t in premium:
                self.failures.append("asker: the Item shop's payment %s was credited at the game server" % t)
            if t not in records:
                self.failures.append("installed: the Item shop's payment %s was never recorded" % t)
        for t in sorted(set(premium) - game - shop):
            self.failures.append("asker: transaction %s credited at the game server, paid by nobody" % t)
        self.wire = {"premium": premium, "records": records, "game": sorted(game), "shop": sorted(shop)}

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
                 self.args.demo, "--work", os.path.join(self.work, "work"), "--"] + self.args.options,
                env=dict(os.environ, DISPLAY=self.display), stdout=out, stderr=subprocess.STDOUT,
                stdin=subprocess.DEVNULL)

    def play(self):
        self.game_paid, self.shop_paid, self.wire = {}, {}, {}
        watcher = None
        try:
            self.start()
            if self.plan["pause"]:
                watcher = threading.Thread(target=self.watch, daemon=True)
                watcher.start()
            self.start_up()
            self.filled_since = time.monotonic()
            if self.open_store():
                self.buy_in_store()
                if self.error_shown() or not self.printed("Store\n"):
                    self.reach_home()
            self.open_store_for_shop()
            self.item_shop()
            self.settle()
        except Failed as failure:
            self.fail(str(failure).split(":")[0], str(failure).split(": ", 1)[-1])
        finally:
            self.stop_watch.set()
            if watcher:
                watcher.join()
            self.check_wire()
            self.stop()

    def open_store_for_shop(self):
        if self.error_shown():
            self.close_error()
            self.reach_home()
        if self.last_screen() != "Store":
            stores = self.printed("Store\n")
            if not self.click_until(STORE_TAB, lambda: self.printed("Store\n") > stores):
                raise Failed("message: the Store tab did not open the Store")

    def last_screen(self):
        """The screen the demo movie showed last (it traces each one's name)."""
        text = self.output()
        return max(SCREENS, key=lambda name: text.rfind(TRACE + name + "\n"))

    def settle(self):
        """The pause over and every payment finished (or the guard past), as the person leaves."""
        self.wait(lambda: not self.pausing, GUARD + MAX_PAUSE)
        self.wait(lambda: not any(self.unfinished()), 45)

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
    plan = plan_of(seed, not args.no_pause)
    if args.pause:
        server, at, seconds = args.pause.split(":")
        plan.update(server=server, at=int(at), seconds=int(seconds))
    work = tempfile.mkdtemp(prefix="fault-%d-" % seed, dir=args.work)
    run = Run(seed, plan, args, work)
    started = time.monotonic()
    run.play()
    if plan["pause"]:
        where = "%s paused at request %d for %d s" % (plan["server"], plan["at"], plan["seconds"])
        where += " (stopped after %s)" % run.paused_at if run.paused_at else " (never reached)"
    else:
        where = "no pause"
    result = "FAIL " + "; ".join(run.failures) if run.failures else "pass"
    line = "seed %d: %s: %s [%d s, %s]" % (seed, where, result, time.monotonic() - started, work)
    with open(os.path.join(work, "result.json"), "w") as f:
        json.dump({"seed": seed, "plan": plan, "pausedAfter": run.paused_at, "failures": run.failures,
                   "wire": run.wire}, f, indent=1)
    if not run.failures and not args.keep:
        shutil.rmtree(work, ignore_errors=True)
        line = line.rsplit(", ", 1)[0] + "]"
    return not run.failures, line


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--demo", required=True)
    parser.add_argument("--seed", type=int)
    parser.add_argument("--seeds", help="A-B: every seed from A to B")
    parser.add_argument("--jobs", type=int, default=1)
    parser.add_argument("--work", help="the folder of the seeds' work folders")
    parser.add_argument("--keep", action="store_true", help="keep the work folders of passed seeds too")
    parser.add_argument("--no-pause", action="store_true", help="play without pausing a server")
    parser.add_argument("--pause", metavar="SERVER:AT:SECONDS",
                        help="this pause in place of the drawn one (game:15:60: after the game server's 15th request)")
    parser.add_argument("options", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    args.options = args.options[1:] if args.options[:1] == ["--"] else args.options
    args.program, args.demo = os.path.abspath(args.program), os.path.abspath(args.demo)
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
