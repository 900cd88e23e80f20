#!/usr/bin/env python3
"""A stand-in for the social backend on 127.0.0.1, plain HTTP/1.1 or TLS, answering from routes.

serve --routes FILE --log FILE --port-file FILE [--cert PEM --key PEM] [--receipt-key TEXT]

The routes file is JSON: {"routes": [ROUTE, ...]}; the first route whose "path" equals the
request's path (the query left out) and whose "method", when given, equals its method answers:
  "status"    the status (200)
  "headers"   {name: value} sent as they are
  "body"      the body text, or "bodyFile" a file beside the routes file
  "gzip"      the body goes gzip-coded, with "Content-Encoding: gzip"
  "redirect"  status 302 (or "status") with this Location; "{port}" is the server's port
  "stall"     seconds to wait before answering
  "freeze"    from this request on the server answers nothing, this request included, and logs
              and routes no new request, until it is sent SIGCONT: a server paused the moment it
              read the request, however late whoever pauses it would have come
  "cut"       send the full Content-Length, then only this many body bytes, then close
  "hold"      a path or a list of paths: the status line and headers go at once and the body
              chunked ("Transfer-Encoding: chunked"), held back by a chunk of 16 spaces each
              second (a slow peer that a client's low-speed limit does not cut off) until a
              route answered a request for one of those paths; then the body and the last chunk go
  "range"     honour "Range: bytes=A-B" with a 206 and its Content-Range
  "portInBody" every "{port}" of the body becomes the server's port
  "query"     {name: value}: the route answers only requests whose query holds these values
  "withHeaders" {name: value}: the route answers only requests that carry these header values
              (the signed-in user's "QZM-USER-ID": what belongs to one user)
  "times"     the route answers only its first this many requests; later ones go on down the list
  "bodyHas"   the route answers only requests whose body holds this text
  "after"     a path or a list of paths: the route answers only once a route answered a request
              for one of them (a demo's state: the sign-in after a password change)
  "until"     a path or a list of paths: the route answers only until a route answered a request
              for one of them (an invitation gone once accepted)
  "has"       a NAME or a list of them: the route answers only while the state holds each
  "next"      {NAME: FIRST}: the state text NAME, a whole number, goes up by one before the route's
              other actions, or becomes FIRST when the state does not hold it (a new account's uid)
  "init"      {NAME: VALUE}: the state takes the JSON VALUE under NAME unless it holds NAME (a new
              account's settings at their start)
  "keep"      {NAME: SOURCE}: the server's state keeps the request's value under NAME
  "compose"   {NAME: TEXT}: the state keeps TEXT, filled as a JSON answer is ("fill"), under NAME
  "add"       {NAME: SOURCE}: the request's value joins the list NAME (once)
  "drop"      {NAME: SOURCE}: the request's value leaves the list NAME
  "fill"      the body's "{{...}}" are filled from the state (below)
  "pick"      {"member": M, "by": {FIELD: KEY}}: of the JSON answer's array M only the entries
              whose KEY is among the request's list FIELD (a JSON body member) are sent; with
              "among": {KEY: SOURCE or [SOURCE...]} only those whose KEY is among the
              comma-separated items of the request's SOURCEs (none when they are missing); with "without": {KEY: NAME} those
              whose KEY is in the state's list NAME are left out ("fill" comes first, then
              "portInBody", then "pick")
  "receipt"   check the store simulator's receipt in the form or query field "receipt" (its "%@"
              text, "<hex hex ...>"): the bytes end in "&signature=" and the HMAC-SHA256 of what
              comes before, under --receipt-key; 200 {"resultCode":0} when it holds, else 403
              {"resultCode":-1}; with "body", that body answers a receipt that holds
The state: the routes file's "state", {NAME: text or list}, changed by the routes that answered
("next", "init", "keep", "compose", "add" and "drop" act in that order before the answer is made).
A SOURCE is "query.F" (a query field), "body.F" (a member of a JSON body, else a form field), "body"
(the whole body), "header.H" (the request's header H), "path.N" (what the Nth "*" of the route's
path matched) or "state.NAME" (the state's text NAME); "|upper" after it upper-cases the value,
"|first" takes a list's first item. A
NAME may hold "{SOURCE}" parts ("friends.{query.keystoneId}"), which may hold parts of their own,
filled innermost first ("password.{state.uidOfEmail.{query.email}}"). In a "fill" body, escaped for the answer's type
(JSON string or XML text): "{{NAME}}" the value (a list or an object as JSON), "{{#NAME}}" the
length of a list, "{{NAME:TEXT}}" TEXT once per item of the list with "{}" the item, and
"{{NAME=PREFIX}}" the state's PREFIX+item, unescaped, per item; a NAME "path.N" is that match
split at ";". A "query", "withHeaders" or "bodyHas" value "{{NAME}}" is the state's value: a route whose NAME
is not held does not answer. A "path" may hold "*", matching any text without "/".
No route: 404 with the body "no route". Every request is logged as fake_game_server.py does:
"REQUEST method path-with-query", one "H name: value" line per header in the order they came,
"B" and the body in hexadecimal, "END"; once answered, "ANSWER status method path" (the query left
out: its request line has it; a held answer once its headers went; a client gone before the
answer: status 0). The chosen port is written to the port file once the
server listens.

With --refuse PATH=ANSWER (repeatable) or --control FILE the server refuses requests in place of
their routes, the state left as it was: an HTTP error, a refusal by result code inside a 200, or an
answer that is not JSON (tools/refusals.py; `serve --help` lists them). A refused request is logged
as any other, its ANSWER line with the refusal's status.
"""

import argparse
import gzip
import hashlib
import hmac
import json
import os
import re
import signal
import socket
import ssl
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs
from xml.sax.saxutils import escape as xml_escape

import refusals

# "{{...}}" with at most two levels of "{...}" inside (a NAME's parts and theirs, an item's "{}").
PART = r"\{(?:[^{}]|\{[^{}]*\})*\}"
PLACEHOLDER = re.compile(r"\{\{((?:[^{}]|" + PART + r")*)\}\}")
FILLED_NAME = re.compile(r"((?:[^{}:=]|" + PART + r")*)([:=]?)(.*)", re.S)
# At most this many levels of parts in a NAME.
MAX_PART_DEPTH = 4


def receipt_holds(text, key):
    """The receipt's "%@" text, checked as the store simulator signs it."""
    if not key or not text.startswith("<") or not text.endswith(">"):
        return False
    try:
        data = bytes.fromhex(text[1:-1].replace(" ", ""))
    except ValueError:
        return False
    body, marker, signature = data.rpartition(b"&signature=")
    if not marker:
        return False
    expected = hmac.new(key.encode(), body, hashlib.sha256).hexdigest().encode()
    return hmac.compare_digest(expected, signature)


def paths_of(value):
    """A route's "after" or "until": one path or a list of them."""
    return {value} if isinstance(value, str) else set(value)


def path_matches(pattern, path):
    """A route's path, "*" matching any text without "/": the matches, or None."""
    if "*" not in pattern:
        return () if pattern == path else None
    regex = "([^/]*)".join(re.escape(part) for part in pattern.split("*"))
    found = re.fullmatch(regex, path)
    return found.groups() if found else None


class Request:
    """What a route's state actions and conditions read of a request."""

    def __init__(self, target, body, matches, headers=None, state=None):
        self.headers = headers
        self.state = state
        self.query = {name: values[0] for name, values in parse_qs(target.partition("?")[2]).items()}
        self.body = body.decode("utf-8", "replace")
        self.matches = matches
        try:
            parsed = json.loads(self.body) if self.body else {}
        except ValueError:
            parsed = None
        if isinstance(parsed, dict):
            self.fields = parsed
        else:
            self.fields = {name: values[0] for name, values in parse_qs(self.body).items()}

    def value(self, source):
        """A SOURCE's value, or None when the request does not hold it."""
        source, _, option = source.partition("|")
        kind, _, name = source.partition(".")
        value = None
        if kind == "query":
            value = self.query.get(name)
        elif kind == "body":
            value = self.fields.get(name) if name else self.body
        elif kind == "header":
            value = self.headers.get(name) if self.headers is not None else None
        elif kind == "path" and name.isdigit() and 0 < int(name) <= len(self.matches):
            value = self.matches[int(name) - 1]
        elif kind == "state" and self.state is not None:
            with self.state.lock:
                value = self.state.values.get(name)
            value = value if isinstance(value, str) else None
        if option == "first":
            value = value[0] if isinstance(value, list) and value else None
        if value is not None and option == "upper":
            value = str(value).upper()
        return value

    def name(self, template, depth=0):
        """A NAME with its "{SOURCE}" parts filled in, innermost first (a value filled in is not
        read for parts again), or None when one is missing or the braces do not pair."""
        if depth > MAX_PART_DEPTH:
            return None
        out, at = [], 0
        while at < len(template):
            if template[at] == "}":
                return None
            if template[at] != "{":
                out.append(template[at])
                at += 1
                continue
            level, end = 0, at
            while end < len(template):
                level += {"{": 1, "}": -1}.get(template[end], 0)
                if level == 0:
                    break
                end += 1
            if level != 0:
                return None
            source = self.name(template[at + 1:end], depth + 1)
            value = self.value(source) if source else None
            if value is None:
                return None
            out.append(str(value))
            at = end + 1
        return "".join(out)


class State:
    """The server's own state: texts and lists the routes keep and the answers read."""

    def __init__(self, initial):
        # Re-entrant: a request's "state." parts are read while an action holds it.
        self.lock = threading.RLock()
        self.values = json.loads(json.dumps(initial or {}))

    def lookup(self, name, request):
        """A "{{NAME}}" condition: the state's text, or None."""
        name = request.name(name)
        with self.lock:
            value = self.values.get(name) if name is not None else None
        return value if isinstance(value, str) else None

    def holds(self, route, request):
        """A route's "has": whether the state holds each NAME."""
        names = route.get("has", [])
        with self.lock:
            for name in [names] if isinstance(names, str) else names:
                name = request.name(name)
                if name is None or name not in self.values:
                    return False
        return True

    def act(self, route, request):
        with self.lock:
            for name, first in route.get("next", {}).items():
                value = self.values.get(name)
                held = isinstance(value, str) and value.isdigit()
                self.values[name] = str(int(value) + 1 if held else int(first))
            for name, value in route.get("init", {}).items():
                name = request.name(name)
                if name is not None and name not in self.values:
                    self.values[name] = json.loads(json.dumps(value))
            for name, source in route.get("keep", {}).items():
                name, value = request.name(name), request.value(source)
                if name is not None and value is not None:
                    self.values[name] = value
            for name, text in route.get("compose", {}).items():
                name = request.name(name)
                if name is not None:
                    self.values[name] = self.fill(text, request, "application/json")
            for verb in ("add", "drop"):
                for name, source in route.get(verb, {}).items():
                    name, value = request.name(name), request.value(source)
                    if name is None or value is None:
                        continue
                    items = self.values.setdefault(name, [])
                    if not isinstance(items, list):
                        continue
                    value = str(value)
                    if verb == "add" and value not in items:
                        items.append(value)
                    elif verb == "drop" and value in items:
                        items.remove(value)

    def items(self, name, request):
        if name.startswith("path."):
            matched = request.value(name)
            return [item for item in (matched or "").split(";") if item]
        name = request.name(name)
        value = self.values.get(name) if name is not None else None
        return [str(item) for item in value] if isinstance(value, list) else []

    def fill(self, text, request, content_type):
        if "json" in content_type:
            def escape(value):
                return json.dumps(value)[1:-1]
        elif "xml" in content_type or "html" in content_type:
            escape = xml_escape
        else:
            def escape(value):
                return value

        def placeholder(match):
            expression = match.group(1)
            if expression.startswith("#"):
                return str(len(self.items(expression[1:], request)))
            name, sign, rest = FILLED_NAME.match(expression).groups()
            if sign == ":":
                return "".join(rest.replace("{}", escape(item)) for item in self.items(name, request))
            if sign == "=":
                found = (self.values.get(rest + item) for item in self.items(name, request))
                return "".join(value for value in found if isinstance(value, str))
            name = request.name(name)
            value = self.values.get(name) if name is not None else None
            if value is None:
                return ""
            return escape(value) if isinstance(value, str) else json.dumps(value)
        with self.lock:
            return PLACEHOLDER.sub(placeholder, text)


def picked(payload, pick, request, state):
    """The JSON answer with only the entries of its array that the request and the state name."""
    try:
        answer = json.loads(payload)
    except ValueError:
        return payload
    entries = answer.get(pick.get("member")) if isinstance(answer, dict) else None
    if not isinstance(entries, list):
        return payload
    entries = [entry for entry in entries if isinstance(entry, dict)]
    wanted = [(key, {str(item) for item in request.fields.get(field) or []})
              for field, key in pick.get("by", {}).items() if isinstance(request.fields.get(field), list)]
    if wanted:
        entries = [entry for entry in entries if any(str(entry.get(key)) in ids for key, ids in wanted)]
    for key, sources in pick.get("among", {}).items():
        ids = set()
        for source in [sources] if isinstance(sources, str) else sources:
            value = request.value(source)
            ids.update(item for item in str(value).split(",") if item and value is not None)
        entries = [entry for entry in entries if str(entry.get(key)) in ids]
    for key, name in pick.get("without", {}).items():
        with state.lock:
            gone = set(state.items(name, request))
        entries = [entry for entry in entries if str(entry.get(key)) not in gone]
    answer[pick["member"]] = entries
    return json.dumps(answer).encode()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def record(self, body):
        lines = ["REQUEST %s %s" % (self.command, self.path)]
        lines += ["H %s: %s" % (name, value) for name, value in self.headers.items()]
        lines += ["B " + body.hex(), "END"]
        with self.server.log_lock, open(self.server.log_path, "a") as log:
            log.write("\n".join(lines) + "\n")

    def record_answer(self, status):
        self.answered = True
        with self.server.log_lock, open(self.server.log_path, "a") as log:
            log.write("ANSWER %d %s %s\n" % (status, self.command, self.path.split("?")[0]))

    def route(self, body):
        path = self.path.split("?")[0]
        state = self.server.state
        for index, route in enumerate(self.server.routes):
            matches = path_matches(route.get("path", ""), path)
            if matches is None or route.get("method", self.command) != self.command:
                continue
            request = Request(self.path, body, matches, self.headers, state)
            if "has" in route and not state.holds(route, request):
                continue
            needed = route.get("bodyHas", "")
            if needed.startswith("{{") and needed.endswith("}}"):
                needed = state.lookup(needed[2:-2], request)
                if needed is None:
                    continue
            if needed.encode() not in body:
                continue
            with self.server.log_lock:
                answered = set(self.server.answered_paths)
            if "after" in route and not answered.intersection(paths_of(route["after"])):
                continue
            if "until" in route and answered.intersection(paths_of(route["until"])):
                continue
            holds = all(self.query_holds(request.query.get(name), request, value)
                        for name, value in route.get("query", {}).items())
            holds = holds and all(self.query_holds(request.value("header." + name), request, value)
                                  for name, value in route.get("withHeaders", {}).items())
            if holds:
                if "times" in route:
                    with self.server.log_lock:
                        used = self.server.route_uses.get(index, 0)
                        if used >= int(route["times"]):
                            continue
                        self.server.route_uses[index] = used + 1
                return route, request
        return None, None

    def query_holds(self, value, request, expected):
        """A "query" or "withHeaders" condition on the request's value."""
        if expected.startswith("{{") and expected.endswith("}}"):
            expected = self.server.state.lookup(expected[2:-2], request)
            if expected is None:
                return False
        return value == expected

    def answer(self):
        # A frozen server takes up a request only once continued, as a stopped process would.
        self.server.thawed.wait()
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        self.record(body)
        refusal = self.server.refusals.decide(self.command, self.path)
        if isinstance(refusal, float):
            time.sleep(refusal)
        elif refusal:
            status, payload, content_type = refusal
            return self.send(status, {"Content-Type": content_type}, payload)
        route, request = self.route(body)
        if route is None:
            return self.send(404, {"Content-Type": "text/plain"}, b"no route")
        if route.get("freeze"):
            self.server.thawed.clear()
            self.server.thawed.wait()
        with self.server.log_lock:
            self.server.answered_paths.add(self.path.split("?")[0])
        if route.get("receipt"):
            fields = parse_qs(self.path.partition("?")[2])
            fields.update(parse_qs(body.decode("utf-8", "replace")))
            if not receipt_holds(fields.get("receipt", [""])[0], self.server.receipt_key):
                # Refused: nothing of it is kept.
                return self.send(403, {"Content-Type": "application/json"}, b'{"resultCode":-1}')
            self.server.state.act(route, request)
            payload = route["body"].encode() if "body" in route else b'{"resultCode":0}'
            if route.get("fill"):
                payload = self.server.state.fill(payload.decode("utf-8", "replace"), request, "application/json").encode()
            return self.send(200, {"Content-Type": "application/json"}, payload)
        self.server.state.act(route, request)
        if route.get("stall"):
            time.sleep(float(route["stall"]))
        headers = dict(route.get("headers", {}))
        if "redirect" in route:
            headers["Location"] = route["redirect"].replace("{port}", str(self.server.server_address[1]))
            return self.send(int(route.get("status", 302)), headers, b"")
        if "bodyFile" in route:
            with open(os.path.join(self.server.routes_dir, route["bodyFile"]), "rb") as f:
                payload = f.read()
        else:
            payload = route.get("body", "").encode()
        if route.get("fill"):
            content_type = headers.get("Content-Type", "").lower()
            payload = self.server.state.fill(payload.decode("utf-8", "replace"), request, content_type).encode()
        if route.get("portInBody"):
            payload = payload.replace(b"{port}", str(self.server.server_address[1]).encode())
        if "pick" in route:
            payload = picked(payload, route["pick"], request, self.server.state)
        status = int(route.get("status", 200))
        if route.get("range") and self.headers.get("Range"):
            match = re.fullmatch(r"bytes=(\d+)-(\d*)", self.headers["Range"].strip())
            if match:
                start = int(match.group(1))
                end = int(match.group(2)) if match.group(2) else len(payload) - 1
                end = min(end, len(payload) - 1)
                if start > end:
                    return self.send(416, {"Content-Range": "bytes */%d" % len(payload)}, b"")
                headers["Content-Range"] = "bytes %d-%d/%d" % (start, end, len(payload))
                payload = payload[start:end + 1]
                status = 206
        if route.get("gzip"):
            payload = gzip.compress(payload, mtime=0)
            headers["Content-Encoding"] = "gzip"
        if "hold" in route:
            return self.send_held(status, headers, payload, paths_of(route["hold"]))
        self.send(status, headers, payload, route.get("cut"))

    def send_held(self, status, headers, payload, releases):
        self.send_response(status)
        for name, value in headers.items():
            self.send_header(name, value)
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        self.wfile.flush()
        self.record_answer(status)
        padded = 0.0
        while True:
            with self.server.log_lock:
                if self.server.answered_paths.intersection(releases):
                    break
            if time.monotonic() - padded >= 1:
                self.wfile.write(b"10\r\n" + b" " * 16 + b"\r\n")
                self.wfile.flush()
                padded = time.monotonic()
            time.sleep(0.1)
        if payload:
            self.wfile.write(b"%x\r\n" % len(payload) + payload + b"\r\n")
        self.wfile.write(b"0\r\n\r\n")
        self.wfile.flush()

    def send(self, status, headers, payload, cut=None):
        self.send_response(status)
        for name, value in headers.items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        if cut is None:
            self.wfile.write(payload)
            self.wfile.flush()
            self.record_answer(status)
            return
        self.wfile.write(payload[:int(cut)])
        self.wfile.flush()
        self.record_answer(status)
        self.close_connection = True
        self.connection.shutdown(socket.SHUT_RDWR)

    def answer_or_close(self):
        self.answered = False
        try:
            self.answer()
        except OSError:  # the client went away
            self.close_connection = True
            if not self.answered:
                self.record_answer(0)

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = answer_or_close


class Server(ThreadingHTTPServer):
    # A listen queue as long as a real server's: paused, it keeps every connection the program
    # opens meanwhile (Python's default of 5 drops the rest, and their clients wait on retries).
    request_queue_size = 128


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="command", required=True)
    s = sub.add_parser("serve", epilog=refusals.help_text("social"), formatter_class=argparse.RawDescriptionHelpFormatter)
    s.add_argument("--routes", required=True)
    s.add_argument("--log", required=True)
    s.add_argument("--port-file", required=True)
    s.add_argument("--cert")
    s.add_argument("--key")
    s.add_argument("--receipt-key", default="")
    refusals.add_options(s)
    args = parser.parse_args()
    with open(args.routes, encoding="utf-8") as f:
        table = json.load(f)
    routes = table["routes"]
    server = Server(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.routes = routes
    server.routes_dir = os.path.dirname(os.path.abspath(args.routes))
    server.log_path = args.log
    server.log_lock = threading.Lock()
    server.route_uses = {}
    server.answered_paths = set()
    server.receipt_key = args.receipt_key
    server.refusals = refusals.Refusals("social", args.refuse, args.control)
    server.state = State(table.get("state"))
    server.thawed = threading.Event()
    server.thawed.set()
    signal.signal(signal.SIGCONT, lambda *_: server.thawed.set())
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        # Each connection's handshake happens on its own thread, at its first read: a client that
        # connected and went quiet (one that gave up while the server was paused) holds only its own.
        server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    with open(args.port_file + ".tmp", "w") as out:
        out.write(str(server.server_address[1]))
    os.replace(args.port_file + ".tmp", args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
