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
  "cut"       send the full Content-Length, then only this many body bytes, then close
  "range"     honour "Range: bytes=A-B" with a 206 and its Content-Range
  "portInBody" every "{port}" of the body becomes the server's port
  "query"     {name: value}: the route answers only requests whose query holds these values
  "times"     the route answers only its first this many requests; later ones go on down the list
  "bodyHas"   the route answers only requests whose body holds this text
  "after"     a path or a list of paths: the route answers only once a route answered a request
              for one of them (a demo's state: the sign-in after a password change)
  "until"     a path or a list of paths: the route answers only until a route answered a request
              for one of them (an invitation gone once accepted)
  "receipt"   check the store simulator's receipt in the form or query field "receipt" (its "%@"
              text, "<hex hex ...>"): the bytes end in "&signature=" and the HMAC-SHA256 of what
              comes before, under --receipt-key; 200 {"resultCode":0} when it holds, else 403
              {"resultCode":-1}; with "body", that body answers a receipt that holds
No route: 404 with the body "no route". Every request is logged as fake_game_server.py does:
"REQUEST method path-with-query", one "H name: value" line per header in the order they came,
"B" and the body in hexadecimal, "END". The chosen port is written to the port file once the
server listens.
"""

import argparse
import gzip
import hashlib
import hmac
import json
import os
import re
import socket
import ssl
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs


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

    def route(self, body):
        path = self.path.split("?")[0]
        for index, route in enumerate(self.server.routes):
            if route.get("path") == path and route.get("method", self.command) == self.command:
                if route.get("bodyHas", "").encode() not in body:
                    continue
                with self.server.log_lock:
                    answered = set(self.server.answered_paths)
                if "after" in route and not answered.intersection(paths_of(route["after"])):
                    continue
                if "until" in route and answered.intersection(paths_of(route["until"])):
                    continue
                query = parse_qs(self.path.partition("?")[2])
                if all(query.get(name, [None])[0] == value for name, value in route.get("query", {}).items()):
                    if "times" in route:
                        with self.server.log_lock:
                            used = self.server.route_uses.get(index, 0)
                            if used >= int(route["times"]):
                                continue
                            self.server.route_uses[index] = used + 1
                    return route
        return None

    def answer(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        self.record(body)
        route = self.route(body)
        if route is None:
            return self.send(404, {"Content-Type": "text/plain"}, b"no route")
        with self.server.log_lock:
            self.server.answered_paths.add(self.path.split("?")[0])
        if route.get("receipt"):
            fields = parse_qs(self.path.partition("?")[2])
            fields.update(parse_qs(body.decode("utf-8", "replace")))
            ok = receipt_holds(fields.get("receipt", [""])[0], self.server.receipt_key)
            payload = b'{"resultCode":0}' if ok else b'{"resultCode":-1}'
            if ok and "body" in route:
                payload = route["body"].encode()
            return self.send(200 if ok else 403, {"Content-Type": "application/json"}, payload)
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
        if route.get("portInBody"):
            payload = payload.replace(b"{port}", str(self.server.server_address[1]).encode())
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
        self.send(status, headers, payload, route.get("cut"))

    def send(self, status, headers, payload, cut=None):
        self.send_response(status)
        for name, value in headers.items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        if cut is None:
            self.wfile.write(payload)
            return
        self.wfile.write(payload[:int(cut)])
        self.wfile.flush()
        self.close_connection = True
        self.connection.shutdown(socket.SHUT_RDWR)

    def answer_or_close(self):
        try:
            self.answer()
        except OSError:  # the client went away
            self.close_connection = True

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = answer_or_close


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="command", required=True)
    s = sub.add_parser("serve")
    s.add_argument("--routes", required=True)
    s.add_argument("--log", required=True)
    s.add_argument("--port-file", required=True)
    s.add_argument("--cert")
    s.add_argument("--key")
    s.add_argument("--receipt-key", default="")
    args = parser.parse_args()
    with open(args.routes, encoding="utf-8") as f:
        routes = json.load(f)["routes"]
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.routes = routes
    server.routes_dir = os.path.dirname(os.path.abspath(args.routes))
    server.log_path = args.log
    server.log_lock = threading.Lock()
    server.route_uses = {}
    server.answered_paths = set()
    server.receipt_key = args.receipt_key
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    with open(args.port_file + ".tmp", "w") as out:
        out.write(str(server.server_address[1]))
    os.replace(args.port_file + ".tmp", args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
