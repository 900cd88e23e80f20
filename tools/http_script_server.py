#!/usr/bin/env python3
"""A scripted HTTP/1.1 server on 127.0.0.1 for client tests.

Usage: http_script_server.py SCRIPT RECORD_DIR

SCRIPT is a JSON object {"connections": [[action, ...], ...]}: the n-th accepted connection runs
the n-th list of actions, in order, on its own thread:
  {"read": N}      read N whole requests (header up to the blank line, then a body framed by
                   Content-Length or by chunked transfer coding) and record each one
  {"send": TEXT}   send TEXT byte for byte (characters U+0000 to U+00FF stand for single bytes;
                   "{port}" stands for the server's port)
  {"sleep": MS}    wait
  {"drip": TEXT, "every": MS}  send TEXT one byte at a time, waiting between bytes
  {"close": true}  close the connection
Connections beyond the script are closed at once. Each request is written, exactly as received,
to RECORD_DIR/request-K.txt, K counting from 1 in the order the requests were read. The first
line printed is "PORT p". The server stops after 30 seconds or when its standard input closes.
"""

import json
import os
import socket
import sys
import threading
import time

lock = threading.Lock()
counter = [0]


def read_until(conn, data, marker, start=0):
    while data.find(marker, start) < 0:
        more = conn.recv(65536)
        if not more:
            return data, False
        data += more
    return data, True


def read_exact(conn, data, size):
    while len(data) < size:
        more = conn.recv(65536)
        if not more:
            return data, False
        data += more
    return data, True


def read_request(conn, pending):
    """One request from the stream: (raw bytes, the bytes after it) or (None, ...)."""
    data, ok = read_until(conn, pending, b"\r\n\r\n")
    if not ok:
        return None, data
    end = data.index(b"\r\n\r\n") + 4
    head = data[:end].decode("latin-1").lower()
    fields = {}
    for line in head.split("\r\n")[1:]:
        if ":" in line:
            name, value = line.split(":", 1)
            fields[name.strip()] = value.strip()
    if fields.get("transfer-encoding") == "chunked":
        at = end
        while True:
            data, ok = read_until(conn, data, b"\r\n", at)
            if not ok:
                return None, data
            line_end = data.index(b"\r\n", at)
            size = int(data[at:line_end].split(b";")[0], 16)
            need = line_end + 2 + size + 2
            data, ok = read_exact(conn, data, need)
            if not ok:
                return None, data
            at = need
            if size == 0:
                break
        return data[:at], data[at:]
    length = int(fields.get("content-length", "0"))
    data, ok = read_exact(conn, data, end + length)
    if not ok:
        return None, data
    return data[: end + length], data[end + length :]


def record(directory, raw):
    with lock:
        counter[0] += 1
        number = counter[0]
    with open(os.path.join(directory, "request-%d.txt" % number), "wb") as out:
        out.write(raw)


def serve(conn, actions, directory, port):
    pending = b""
    try:
        for action in actions:
            if "read" in action:
                for _ in range(action["read"]):
                    raw, pending = read_request(conn, pending)
                    if raw is None:
                        return
                    record(directory, raw)
            elif "send" in action:
                conn.sendall(action["send"].replace("{port}", str(port)).encode("latin-1"))
            elif "drip" in action:
                for byte in action["drip"].encode("latin-1"):
                    conn.sendall(bytes([byte]))
                    time.sleep(action.get("every", 10) / 1000.0)
            elif "sleep" in action:
                time.sleep(action["sleep"] / 1000.0)
            elif action.get("close"):
                break
    except OSError:
        pass
    finally:
        try:
            conn.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        conn.close()


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        script = json.load(f)
    directory = sys.argv[2]
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    print("PORT %d" % listener.getsockname()[1], flush=True)
    threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()
    listener.settimeout(0.2)
    deadline = time.time() + 30
    connections = script["connections"]
    index = 0
    while time.time() < deadline:
        try:
            conn, _ = listener.accept()
        except socket.timeout:
            continue
        actions = connections[index] if index < len(connections) else [{"close": True}]
        index += 1
        threading.Thread(target=serve, args=(conn, actions, directory, listener.getsockname()[1]), daemon=True).start()
    os._exit(0)


if __name__ == "__main__":
    main()
