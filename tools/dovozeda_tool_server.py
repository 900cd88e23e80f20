#!/usr/bin/env python3
"""A scripted DovoZeda tool server for tests: listens on 127.0.0.1 on a free port, prints
"port N", then plays a script against the one client, checking every frame the client sends.

Usage: dovozeda_tool_server.py SCRIPT.json

Client to server frames (32-bit little-endian integers, texts without terminator):
  keyword   [total = 12 + Lk + Lv][Lk][key][Lv][value]
  message   [total = 12 + H + B][H][channel][B][body]        body as in dovozeda_codec.py
Server to client: [n][body of n bytes].

The script is a JSON list of steps, run in order:
  {"do": "accept"}                         wait for the client to connect
  {"do": "keyword", "key": K, "value": V}  the next frame is this keyword frame
  {"do": "message", "channel": C, "name": N, "keys": [[key, content], ...], "sync_id": S}
                                           the next frame is this message; "keys" (when given)
                                           lists every pair in order, contents as text; a string
                                           content ending in "\\u0000" includes the terminator
  {"do": "send", "messages": [M, ...], "pieces": P}
                                           sends the messages' frames in one write, or cut into
                                           P pieces written 50 ms apart; M = {"name", "keys",
                                           "sender", "sync_id"}, contents as text
  {"do": "raw", "hex": H}                  sends these bytes as they are
  {"do": "drop"}                           closes the connection
  {"do": "closed"}                         the client closes the connection, sending nothing more
A value V, C, N or S is either the exact text (or number) or {"re": PATTERN, "save": VAR}; a
saved value is used as "${VAR}" in later texts and as the number "${VAR}" for sync ids.
At the end the server prints "ok" and exits 0; at the first mismatch it prints "FAIL ..." and
exits 1.
"""

import json
import os
import re
import socket
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dovozeda_codec  # noqa: E402

TIMEOUT = 10.0


class Mismatch(Exception):
    pass


class Server:
    def __init__(self, script):
        self.script = script
        self.saved = {}
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(4)
        self.listener.settimeout(TIMEOUT)
        self.connection = None

    def substitute(self, text):
        return re.sub(r"\$\{(\w+)\}", lambda m: str(self.saved[m.group(1)]), text)

    def check(self, what, wanted, actual):
        if isinstance(wanted, dict):
            pattern = self.substitute(wanted["re"])
            if re.fullmatch(pattern, str(actual)) is None:
                raise Mismatch("%s %r does not match %r" % (what, actual, pattern))
            if "save" in wanted:
                self.saved[wanted["save"]] = actual
        else:
            expected = self.substitute(wanted) if isinstance(wanted, str) else wanted
            if isinstance(expected, str) and isinstance(actual, int):
                expected = int(expected)
            if actual != expected:
                raise Mismatch("%s is %r, expected %r" % (what, actual, expected))

    def read_exact(self, count):
        data = b""
        while len(data) < count:
            chunk = self.connection.recv(count - len(data))
            if not chunk:
                return None if not data else data
            data += chunk
        return data

    def read_frame(self):
        head = self.read_exact(4)
        if head is None:
            raise Mismatch("the client closed the connection")
        if len(head) < 4:
            raise Mismatch("a frame was cut short")
        (total,) = struct.unpack("<I", head)
        if total < 12 or total > (1 << 24):
            raise Mismatch("frame total %d" % total)
        rest = self.read_exact(total - 4)
        if rest is None or len(rest) != total - 4:
            raise Mismatch("a frame was cut short")
        reader = dovozeda_codec.Reader(rest)
        first = reader.take(reader.word())
        second = reader.take(reader.word())
        if reader.remaining():
            raise Mismatch("frame total %d disagrees with its parts" % total)
        return first, second

    def expect_keyword(self, step):
        key, value = self.read_frame()
        self.check("keyword key", step["key"], key.decode("latin-1"))
        self.check("keyword %s value" % step["key"], step["value"], value.decode("latin-1"))

    def expect_message(self, step):
        channel, body = self.read_frame()
        try:
            name, pairs, chunks = dovozeda_codec.decode_body(body)
        except dovozeda_codec.Malformed as error:
            raise Mismatch("undecodable body on %r: %s" % (channel, error))
        self.check("channel", step["channel"], channel.decode("latin-1"))
        self.check("name", step["name"], name.decode("latin-1"))
        if "keys" in step:
            actual = [[p["key"].decode("latin-1"), p["content"].decode("latin-1")] for p in pairs]
            expected = [[self.substitute(k), self.substitute(v)] for k, v in step["keys"]]
            if actual != expected:
                raise Mismatch("keys of %r are %r, expected %r" % (name, actual, expected))
        if "sync_id" in step:
            synchro = dovozeda_codec.find_chunk(chunks, 65)
            if synchro is None or len(synchro) != 4:
                raise Mismatch("%r has no synchronous id" % name)
            self.check("synchronous id", step["sync_id"], struct.unpack("<I", synchro)[0])

    def encode(self, message):
        records = []
        for key, text in message.get("keys", []):
            records.append((self.substitute(key).encode("latin-1"), 0,
                            self.substitute(text).encode("latin-1")))
        chunks = b""
        if "sender" in message:
            chunks += dovozeda_codec.encode_chunk(64, self.substitute(message["sender"]).encode("latin-1") + b"\0")
        if "sync_id" in message:
            chunks += dovozeda_codec.encode_chunk(65, struct.pack("<I", int(self.substitute(str(message["sync_id"])))))
        body = dovozeda_codec.encode_body(self.substitute(message["name"]).encode("latin-1"), records, chunks)
        return struct.pack("<I", len(body)) + body

    def send(self, step):
        data = b"".join(self.encode(message) for message in step["messages"])
        pieces = max(1, int(step.get("pieces", 1)))
        size = -(-len(data) // pieces)
        for at in range(0, len(data), size):
            if at:
                time.sleep(0.05)
            self.connection.sendall(data[at:at + size])

    def run(self):
        print("port %d" % self.listener.getsockname()[1], flush=True)
        for number, step in enumerate(self.script, 1):
            action = step["do"]
            try:
                if action == "accept":
                    self.connection, _ = self.listener.accept()
                    self.connection.settimeout(TIMEOUT)
                elif action == "keyword":
                    self.expect_keyword(step)
                elif action == "message":
                    self.expect_message(step)
                elif action == "send":
                    self.send(step)
                elif action == "raw":
                    self.connection.sendall(bytes.fromhex(step["hex"]))
                elif action == "drop":
                    self.connection.close()
                    self.connection = None
                elif action == "closed":
                    extra = self.read_exact(1)
                    if extra is not None:
                        raise Mismatch("bytes after the last expected frame")
                else:
                    raise Mismatch("unknown step %r" % action)
            except (Mismatch, OSError, KeyError, ValueError) as error:
                print("FAIL step %d (%s): %s" % (number, action, error), flush=True)
                return 1
        print("ok", flush=True)
        return 0


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    with open(argv[1]) as handle:
        script = json.load(handle)
    return Server(script).run()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
