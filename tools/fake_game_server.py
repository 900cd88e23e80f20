#!/usr/bin/env python3
"""A stand-in for the game server on 127.0.0.1, plain HTTP/1.1 or TLS, for the request tests.

serve: answers every request and records it in the log file: "REQUEST method path-with-query",
one "H name: value" line per header in the order they came, "B" and the body in hexadecimal,
"END". The path chooses the answer:
  /drop/...          read the request, then close the connection without answering
  /status/NNN/...    status NNN with a short JSON body
  /delay/MS/...      wait MS milliseconds, then answer 200
  /stall/...         the first time the path comes, wait 10 seconds, then answer 200; at once after
  /redirect/...?to=URL  302 to URL
  /big/N/...         200 with a body of N bytes ("0123456789" repeated), its length announced
  /bigchunked/N/...  the same body in chunks of at most 4096 bytes, its length not announced
  anything else      200 with a JSON body naming the path
Every answer carries the headers "Gs_url: https://next.example" and "x-lower-case: yes".
The chosen port is written to the port file once the server listens.

With --routes FILE the server speaks the game protocol: before each request it reads FILE, a JSON
object mapping a request path (with its query, the "requestid" parameter left out; a trailing "*"
matches any rest) to an answer:
  {"fixture": NAME}       200 with the file NAME of --fixtures as body (application/json)
  {"body": TEXT}          200 with TEXT as body
  {"bodyFile": NAME}      200 with the file NAME beside the routes file as body (application/json)
  {"status": N}           that status (with the fixture or body when given, else a short JSON body)
  {"html": true}          an HTML body ("<html>...") in place of JSON
  {"drop": true}          read the request, then close the connection without answering
  {"headers": {N: V}}     extra answer headers
  {"hold": FILE}          wait until FILE exists (at most 600 seconds), then answer
  {"echo": [NAME...]}     each NAME of the request's JSON body object copied into the answer's
                          "ServerResponse" (a receipt's "transactionID" comes back as sent)
  {"count": {"path": [KEY...], "step": N, "once": NAME}}
                          the number at KEY/KEY/... of the JSON answer grows by N with each answer
                          of the route before (a balance that follows the purchases); with "once",
                          only a request whose body's NAME was not counted before counts, and a
                          repeat is answered with the number as it stands (a purchase server
                          credits a transaction once, however often it is sent); with
                          "counter": NAME the routes naming NAME share one count, and a route
                          with "read": true adds the count as it stands without counting (a
                          login or a refresh answering the balance the purchases left)
  {"login": NAME}         a login: the answer's "ServerResponse/AuthResponse" names a game session
                          of the person the query parameter NAME names (the social user id "sid"),
                          as a real server opens one: "tq_uid" "demo-user-UID" and
                          "tq_session_key" "gs-UID-N", N counting the server's logins from 1 (two
                          logins of one person are two sessions)
  {"team": {UID: NAME}}   the answer's "ServerResponse/TeamResponse" is the team of the person
                          whose session the request rode on: "uid" their game user id, "nm" the
                          NAME of their uid, "Club UID" for a uid not listed
A request rides on the session its "tq_session_key" header names; the person of a login is the one
it names, of another request its session's. A "count" is kept per person (each person's balance).
"{port}" in a route's body or header values becomes the server's own port (a route can send the
client to this server under another name). A path without a route gets a plain 404 (no "Gs_url"):
a redirect or a failure is something a test asks for with a route of its own.

After each answer the log gets "ANSWER status method path-with-query" (a dropped connection:
status 0), so a run can be checked for requests nothing answered; a request that rode on a session
adds " on KEY" to its line, and a login answered with a session " opens KEY" (a path holds no
space: "ANSWER 200 POST /tq/games/zorbmarquee/premium?requestid=9 on gs-1201-3").

With --delay MS every answer goes MS milliseconds after its request arrived.

With --refuse PATH=ANSWER (repeatable) or --control FILE the server refuses requests in place of
their routes: an HTTP error, a game error status with its message, status 401 or status 0 without
the asked keys inside a 200, or an answer that is not JSON (tools/refusals.py; `serve --help`
lists them). A refused request is logged as any other, its ANSWER line with the refusal's status.

key: prints the request key ("ZMVRequestKey") of a user id at a clock value, from the constants:
running value = basis; for each byte of the user id: running = running * multiplier (mod 2^32),
then xor the byte; user part = running * multiplier (the empty-user value for an empty id);
key = low 32 bits of the clock xor ((high 32 bits xor user part) * multiplier), all mod 2^32.
"""

import argparse
import os
import json
import socket
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs

import refusals

MASK = 0xFFFFFFFF


def request_key(basis, multiplier, empty_user, user_id, clock_ns):
    if user_id:
        running = basis
        for byte in user_id.encode():
            running = ((running * multiplier) & MASK) ^ byte
        user = (running * multiplier) & MASK
    else:
        user = empty_user
    clock = int(clock_ns) & 0xFFFFFFFFFFFFFFFF
    low, high = clock & MASK, clock >> 32
    return low ^ (((high ^ user) * multiplier) & MASK)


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

    def route(self):
        """The route of this request's path without its requestid parameter, or None."""
        if not self.server.routes_path:
            return None
        try:
            with open(self.server.routes_path) as routes_file:
                routes = json.load(routes_file)
        except (OSError, ValueError):
            return None
        path, _, query = self.path.partition("?")
        kept = [p for p in query.split("&") if p and not p.startswith("requestid=")]
        key = path + ("?" + "&".join(kept) if kept else "")
        if key in routes:
            return routes[key]
        for pattern, route in routes.items():
            if pattern.endswith("*") and key.startswith(pattern[:-1]):
                return route
        return None

    def record_answer(self, status):
        session = ""
        if self.opened:
            session = " opens " + self.opened
        elif self.session_key:
            session = " on " + self.session_key
        with self.server.log_lock, open(self.server.log_path, "a") as log:
            log.write("ANSWER %d %s %s%s\n" % (status, self.command, self.path, session))

    def person(self, route):
        """The social user id of the person the request is of: the one a login names, else the one
        whose session it rides on ("" when neither is known)."""
        if "login" in route:
            query = parse_qs(self.path.partition("?")[2])
            return query.get(route["login"], [""])[0]
        with self.server.log_lock:
            return self.server.sessions.get(self.session_key, "")

    def open_session(self, uid):
        with self.server.log_lock:
            self.server.logins += 1
            key = "gs-%s-%d" % (uid or "nobody", self.server.logins)
            self.server.sessions[key] = uid
        return key

    def answer_plain(self, status, payload):
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        self.wfile.write(payload)
        self.record_answer(status)

    def shaped(self, route, payload, request_body):
        """The JSON answer with the route's "echo" and "count" applied; the answer as it stands
        when it or the request is not a JSON object."""
        try:
            answer = json.loads(payload)
        except ValueError:
            return payload
        reply = answer.get("ServerResponse") if isinstance(answer, dict) else None
        if not isinstance(reply, dict):
            return payload
        person = self.person(route)
        if "login" in route and isinstance(reply.get("AuthResponse"), dict):
            self.opened = self.open_session(person)
            reply["AuthResponse"].update({"tq_uid": "demo-user-" + person, "tq_session_key": self.opened})
        if "team" in route and person and isinstance(reply.get("TeamResponse"), dict):
            name = route["team"].get(person, "Club " + person)
            reply["TeamResponse"].update({"uid": "demo-user-" + person, "nm": name})
        if "echo" in route and isinstance(answer.get("ServerResponse"), dict):
            try:
                sent = json.loads(request_body or b"{}")
            except ValueError:
                sent = {}
            for name in route["echo"]:
                if isinstance(sent, dict) and name in sent:
                    answer["ServerResponse"][name] = sent[name]
        count = route.get("count")
        if count:
            key = (count.get("counter") or json.dumps(count["path"]) + self.path.partition("?")[0]) + "@" + person
            once = None
            if count.get("once"):
                try:
                    sent = json.loads(request_body or b"{}")
                except ValueError:
                    sent = {}
                once = json.dumps(sent.get(count["once"]) if isinstance(sent, dict) else None)
            with self.server.log_lock:
                earlier = self.server.counts.get(key, 0)
                counted = self.server.counted.setdefault(key, set())
                if count.get("read"):
                    pass
                elif once is not None and once in counted:
                    earlier -= 1  # the number as the last counted answer left it
                else:
                    self.server.counts[key] = earlier + 1
                    if once is not None:
                        counted.add(once)
            node = answer
            for name in count["path"][:-1]:
                node = node.get(name) if isinstance(node, dict) else None
            last = count["path"][-1]
            if isinstance(node, dict) and isinstance(node.get(last), (int, float)):
                node[last] += earlier * count.get("step", 1)
        return json.dumps(answer).encode()

    def answer_route(self, route, request_body=b""):
        if "hold" in route:
            # Only a guard against a test that never lets go: a loaded machine takes its time.
            deadline = time.time() + 600
            while not os.path.exists(route["hold"]) and time.time() < deadline:
                time.sleep(0.02)
        if route.get("drop"):
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            self.record_answer(0)
            return
        status = int(route.get("status", 200))
        port = str(self.server.server_address[1])
        content_type = "application/json"
        if route.get("html"):
            payload = b"<html><body>Service Unavailable</body></html>"
            content_type = "text/html"
        elif "fixture" in route:
            with open(os.path.join(self.server.fixtures, route["fixture"]), "rb") as fixture:
                payload = fixture.read()
        elif "bodyFile" in route:
            with open(os.path.join(os.path.dirname(self.server.routes_path), route["bodyFile"]), "rb") as body:
                payload = body.read()
        elif "body" in route:
            payload = route["body"].replace("{port}", port).encode()
        else:
            payload = json.dumps({"ServerResponse": {"status": status}}).encode()
        if any(name in route for name in ("echo", "count", "login", "team")) and content_type == "application/json":
            payload = self.shaped(route, payload, request_body)
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(payload)))
        for name, value in route.get("headers", {}).items():
            self.send_header(name, value.replace("{port}", port))
        self.end_headers()
        self.wfile.write(payload)
        self.record_answer(status)

    def answer(self):
        self.opened = None
        self.session_key = self.headers.get("tq_session_key")
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        # The route is chosen before the request is logged: a test that saw the request may change
        # the routes for the next one without changing this one's.
        route = self.route() if self.server.routes_path else None
        self.record(body)
        refusal = self.server.refusals.decide(self.command, self.path)
        if self.server.delay_ms:
            time.sleep(self.server.delay_ms / 1000.0)
        if isinstance(refusal, float):
            time.sleep(refusal)
        elif refusal:
            status, payload, content_type = refusal
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(payload)))
            self.end_headers()
            self.wfile.write(payload)
            self.record_answer(status)
            return
        if self.server.routes_path:
            if route is None:
                self.answer_plain(404, json.dumps({"ServerResponse": {"status": 404, "path": self.path}}).encode())
            else:
                self.answer_route(route, body)
            return
        parts = self.path.split("?")[0].split("/")
        status = 200
        if len(parts) > 2 and parts[1] == "drop":
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        if len(parts) > 2 and parts[1] == "status":
            status = int(parts[2])
        if len(parts) > 2 and parts[1] == "delay":
            time.sleep(int(parts[2]) / 1000.0)
        if len(parts) > 2 and parts[1] == "stall":
            with self.server.log_lock:
                first = self.path not in self.server.stalled
                self.server.stalled.add(self.path)
            if first:
                time.sleep(10)
        if len(parts) > 2 and parts[1] == "redirect":
            target = self.path.split("?to=", 1)[1]
            self.send_response(302)
            self.send_header("Location", target)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if len(parts) > 2 and parts[1] in ("big", "bigchunked"):
            size = int(parts[2])
            payload = (b"0123456789" * (size // 10 + 1))[:size]
            self.send_response(200)
            if parts[1] == "big":
                self.send_header("Content-Length", str(size))
                self.end_headers()
                self.wfile.write(payload)
                return
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for at in range(0, size, 4096):
                piece = payload[at:at + 4096]
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
            self.wfile.write(b"0\r\n\r\n")
            return
        payload = json.dumps({"ServerResponse": {"status": status, "path": self.path}}).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(payload)))
        self.send_header("Gs_url", "https://next.example")
        self.send_header("x-lower-case", "yes")
        self.end_headers()
        self.wfile.write(payload)

    def answer_or_close(self):
        try:
            self.answer()
        except OSError:  # the client went away, as the tests make it do
            self.close_connection = True

    do_GET = answer_or_close
    do_POST = answer_or_close


class Server(ThreadingHTTPServer):
    # A listen queue as long as a real server's: paused, it keeps every connection the program
    # opens meanwhile (Python's default of 5 drops the rest, and their clients wait on retries).
    request_queue_size = 128


def serve(args):
    server = Server(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.log_path = args.log
    server.log_lock = threading.Lock()
    server.stalled = set()
    server.counts = {}
    server.counted = {}
    server.sessions = {}  # session key: the social user id of its person
    server.logins = 0
    server.routes_path = args.routes
    server.fixtures = args.fixtures or "."
    server.delay_ms = args.delay
    server.refusals = refusals.Refusals("game", args.refuse, args.control)
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        # The game's TLS client speaks TLS 1.2 with the RSA key exchange and AES-CBC.
        context.set_ciphers("AES128-SHA:AES256-SHA:@SECLEVEL=1")
        # Each connection's handshake happens on its own thread, at its first read: a client that
        # connected and went quiet (one that gave up while the server was paused) holds only its own.
        server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    with open(args.port_file + ".tmp", "w") as out:
        out.write(str(server.server_address[1]))
    os.replace(args.port_file + ".tmp", args.port_file)
    server.serve_forever()


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="command", required=True)
    s = sub.add_parser("serve", epilog=refusals.help_text("game"), formatter_class=argparse.RawDescriptionHelpFormatter)
    s.add_argument("--log", required=True)
    s.add_argument("--port-file", required=True)
    s.add_argument("--cert")
    s.add_argument("--key")
    s.add_argument("--routes")
    s.add_argument("--fixtures")
    s.add_argument("--delay", type=int, default=0)
    refusals.add_options(s)
    k = sub.add_parser("key")
    k.add_argument("basis", type=lambda v: int(v, 0))
    k.add_argument("multiplier", type=lambda v: int(v, 0))
    k.add_argument("empty_user", type=lambda v: int(v, 0))
    k.add_argument("user_id")
    k.add_argument("clock_ns", type=int)
    args = parser.parse_args()
    if args.command == "serve":
        serve(args)
    else:
        print(request_key(args.basis, args.multiplier, args.empty_user, args.user_id, args.clock_ns))
    return 0


if __name__ == "__main__":
    sys.exit(main())
