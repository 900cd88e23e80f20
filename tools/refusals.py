"""Refusals the fake servers answer in place of their routes, written from the servers' wire formats.

A refusal is an answer that says "no": an HTTP error status, a refusal inside a 200 (a result code
below zero, a game error status with its message, a 401 in the body), or an answer that cannot be
read. Both servers take them two ways:

  --refuse PATH=ANSWER      every request for PATH is refused (repeatable). PATH is a path without
                            its query, or a prefix of the path with its query ending in "*". ANSWER
                            is a kind of the server's table (REFUSALS), or STATUS[:BODY]: that HTTP
                            status with BODY (the kind's body of that status, else a short JSON
                            refusal, when no BODY is given).
  --control FILE            a run's refusals, read before each request: a JSON list of entries
                            {"id": ID, "refuse": ANSWER} or {"id": ID, "hold": SECONDS}, each
                            with "at": N (the server's Nth request, counted from 1 since it
                            started) or "path": PATH (the next request for PATH once the entry is
                            read; "nth": K the Kth, or the next one when another entry
                            acted on the Kth). An entry acts once; each one that acted adds a
                            line to FILE.done: {"id": ID, "number": N, "request": "METHOD PATH",
                            "refuse": ANSWER, "answer": STATUS} (a hold: "held": SECONDS, then the route answers).
                            The writer replaces FILE whole (write a copy, rename it), never
                            editing it in place.
"""

import json
import threading

MESSAGE = "Refused by the server"

# The kinds each server answers: (HTTP status, body, content type).
REFUSALS = {
    "game": {
        "403": (403, {"ServerResponse": {"status": 403, "message": MESSAGE}}),
        "500": (500, {"ServerResponse": {"status": 500, "message": MESSAGE}}),
        # A game error status with its message, which the game shows, its retry flag off.
        "800": (200, {"ServerResponse": {"status": 800, "message": MESSAGE}}),
        # The session refused inside a 200: the game logs in again.
        "401": (200, {"ServerResponse": {"status": 401}}),
        # Status 0 without what the request asked for (a credit that does not name its transaction).
        "nokeys": (200, {"ServerResponse": {"status": 0}}),
        "unreadable": (200, "<html><body>Service refused</body></html>"),
    },
    "social": {
        "403": (403, {"resultCode": -1, "userMessage": MESSAGE}),
        "404": (404, {"resultCode": -1, "userMessage": MESSAGE}),
        "500": (500, {"resultCode": -1, "userMessage": MESSAGE}),
        # A refusal by result code inside a 200.
        "code": (200, {"resultCode": -2, "userMessage": MESSAGE}),
        "unreadable": (200, "<html><body>Service refused</body></html>"),
    },
}


def answer_of(flavour, text):
    """A refusal's (status, body bytes, content type) from a kind of the table or STATUS[:BODY];
    ValueError when it is neither."""
    table = REFUSALS[flavour]
    if text in table:
        status, body = table[text]
    else:
        status_text, colon, body = text.partition(":")
        if not status_text.isdigit() or not 100 <= int(status_text) <= 999:
            raise ValueError("a refusal is one of %s or STATUS[:BODY]: %r" % (", ".join(sorted(table)), text))
        status = int(status_text)
        if not colon:
            known = [b for s, b in table.values() if s == status]
            body = known[0] if known else table["403"][1]
    if isinstance(body, (dict, list)):
        return status, json.dumps(body).encode(), "application/json"
    body = body.encode()
    kind = "application/json" if body[:1] in (b"{", b"[") else "text/html"
    return status, body, kind


def parse_rule(flavour, text):
    """--refuse PATH=ANSWER: (PATH, answer); ValueError when it does not read. A PATH may hold "="
    (a query) and a BODY too: the PATH ends at the first "=" that an ANSWER follows."""
    at = text.find("=")
    while at > 0 and text.startswith("/"):
        try:
            return text[:at], answer_of(flavour, text[at + 1:])
        except ValueError:
            at = text.find("=", at + 1)
    raise ValueError("--refuse PATH=ANSWER: %r" % text)


def path_matches(pattern, target):
    """A PATH against the request target (path and query)."""
    if pattern.endswith("*"):
        return target.startswith(pattern[:-1])
    return target.partition("?")[0] == pattern


class Refusals:
    """A server's refusals: those of its configuration and those of its control file."""

    def __init__(self, flavour, rules, control):
        self.flavour = flavour
        self.rules = [parse_rule(flavour, rule) for rule in rules or []]
        self.control = control
        self.lock = threading.Lock()
        self.number = 0
        self.used = set()
        self.seen = {}  # entry id -> matching requests seen since the entry was read

    def entries(self):
        if not self.control:
            return []
        try:
            with open(self.control) as f:
                entries = json.load(f)
        except (OSError, ValueError):
            return []
        return [e for e in entries if isinstance(e, dict) and "id" in e] if isinstance(entries, list) else []

    def decide(self, command, target):
        """For one request as it is read: (status, body, type) to refuse it with, a number of
        seconds to hold it before the route answers, or None."""
        with self.lock:
            self.number += 1
            chosen = None
            # Every entry counts the requests for its path, whichever entry acts on one.
            for entry in self.entries():
                key = json.dumps(entry["id"])
                if key in self.used:
                    continue
                if "at" in entry:
                    due = entry["at"] == self.number
                elif "path" in entry and path_matches(entry["path"], target):
                    self.seen[key] = self.seen.get(key, 0) + 1
                    due = self.seen[key] >= int(entry.get("nth", 1))
                else:
                    due = False
                if due and chosen is None:
                    chosen = entry
            if chosen is not None:
                entry = chosen
                self.used.add(json.dumps(entry["id"]))
                done = {"id": entry["id"], "number": self.number, "request": "%s %s" % (command, target)}
                try:
                    action = float(entry["hold"]) if "hold" in entry else answer_of(self.flavour, str(entry["refuse"]))
                except (KeyError, ValueError) as error:
                    done["error"] = str(error)
                    action = None
                if isinstance(action, float):
                    done["held"] = action
                elif action:
                    done["refuse"], done["answer"] = str(entry["refuse"]), action[0]
                with open(self.control + ".done", "a") as f:
                    f.write(json.dumps(done) + "\n")
                return action
            for pattern, answer in self.rules:
                if path_matches(pattern, target):
                    return answer
        return None


def add_options(parser):
    parser.add_argument("--refuse", action="append", default=[], metavar="PATH=ANSWER",
                        help="refuse every request for PATH (see tools/refusals.py)")
    parser.add_argument("--control", metavar="FILE", help="a run's refusals, read before each request")


def help_text(flavour):
    kinds = ", ".join("%s (%d)" % (name, status) for name, (status, _) in REFUSALS[flavour].items())
    return __doc__ + "\nThis server's kinds: " + kinds + ".\n"

