#!/usr/bin/env python3
"""Loopback peers for TLS client tests, written from the TLS 1.2 record and handshake formats
(RFC 5246, RFC 6066).

  tls_peer.py relay UPSTREAM_PORT [--starttls] [--split] [--tamper OFFSET]
      Forwards connections to 127.0.0.1:UPSTREAM_PORT, one at a time. With --starttls the client
      first talks plain text: each line "HELLO" is answered "PLAIN hello", the line "STARTTLS" is
      answered "GO" and forwarding starts. With --split the server's records reach the client cut
      at every header position and inside the body, and every third record shares one write with
      the next when that one is already coming. With --tamper one bit is flipped at OFFSET
      (negative: from the end) of the server's first application data record.

  tls_peer.py hello REPLY_HEX
      Accepts one connection, reads the ClientHello, prints it as one JSON line, answers with the
      given bytes and keeps the connection until the client closes it.

  tls_peer.py answer CERT KEY ANSWER_HEX END
      A TLS 1.2 server (Python's ssl over memory buffers, so the bytes on the wire are chosen
      here) for one connection: reads one request up to its blank line, answers with the given
      bytes in two records (up to the first blank line, then the rest), then ends the stream as
      END says: "notify" sends close_notify and closes, "close" closes the socket without it,
      "cut" closes it ten bytes before the end of the second record.

All print "PORT <n>" first. Everything binds 127.0.0.1 and ends by itself after two minutes.
"""

import json
import os
import select
import socket
import sys
import threading
import time

LIFETIME = 120.0


def read_exact(sock, count):
    data = b""
    while len(data) < count:
        chunk = sock.recv(count - len(data))
        if not chunk:
            raise EOFError
        data += chunk
    return data


def read_record(sock):
    header = read_exact(sock, 5)
    return header + read_exact(sock, int.from_bytes(header[3:5], "big"))


def read_line(sock):
    line = b""
    while not line.endswith(b"\n"):
        chunk = sock.recv(1)
        if not chunk:
            raise EOFError
        line += chunk
    return line.strip()


def shut_down(*sockets):
    for s in sockets:
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def pump(source, target):
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            target.sendall(data)
    except OSError:
        pass
    shut_down(source, target)


def pump_records(server, client, split, tamper):
    """Server to client, record by record: with split each written in pieces with pauses between
    them; with tamper (an offset into the record, negative from its end) one bit flipped in the
    server's first application data record."""
    index = 0
    held = b""
    try:
        while True:
            record = read_record(server)
            index += 1
            if tamper is not None and record[0] == 23:
                at = tamper % len(record)
                record = record[:at] + bytes([record[at] ^ 1]) + record[at + 1:]
                tamper = None
            if not split:
                client.sendall(record)
                continue
            if index % 3 == 0 and select.select([server], [], [], 0.05)[0]:
                held = record  # goes out together with the next record, already on its way
                continue
            data = held + record
            held = b""
            cut = 1 + index % 4  # inside the header: 1 to 4 bytes
            points = sorted({0, cut, cut + 5, max(cut + 5, len(data) // 2), len(data)})
            for start, end in zip(points, points[1:]):
                if start < end <= len(data):
                    client.sendall(data[start:end])
                    time.sleep(0.002)
    except (EOFError, OSError):
        pass
    shut_down(server, client)


def serve_relay(listener, upstream_port, starttls, split, tamper):
    while True:
        client, _ = listener.accept()
        client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        try:
            if starttls:
                while True:
                    line = read_line(client)
                    if line == b"STARTTLS":
                        client.sendall(b"GO\r\n")
                        break
                    client.sendall(b"PLAIN " + line.lower() + b"\r\n")
            server = socket.create_connection(("127.0.0.1", upstream_port), timeout=10)
            server.settimeout(None)
        except (EOFError, OSError):
            client.close()
            continue
        upward = threading.Thread(target=pump, args=(client, server), daemon=True)
        upward.start()
        if split or tamper is not None:
            pump_records(server, client, split, tamper)
        else:
            pump(server, client)
        upward.join()
        client.close()
        server.close()


def parse_client_hello(record):
    """The fields of a ClientHello record that tests look at."""
    body = record[5:]
    if record[0] != 22 or body[0] != 1:
        return {"error": "not a ClientHello"}
    hello = body[4:4 + int.from_bytes(body[1:4], "big")]
    out = {"record_version": list(record[1:3]), "version": list(hello[0:2])}
    at = 34
    at += 1 + hello[at]  # session id
    count = int.from_bytes(hello[at:at + 2], "big")
    out["suites"] = ["%04x" % int.from_bytes(hello[i:i + 2], "big") for i in range(at + 2, at + 2 + count, 2)]
    at += 2 + count
    out["compression"] = list(hello[at + 1:at + 1 + hello[at]])
    at += 1 + hello[at]
    out["extensions"] = []
    if at < len(hello):
        end = at + 2 + int.from_bytes(hello[at:at + 2], "big")
        at += 2
        while at < end:
            kind = int.from_bytes(hello[at:at + 2], "big")
            size = int.from_bytes(hello[at + 2:at + 4], "big")
            data = hello[at + 4:at + 4 + size]
            out["extensions"].append(kind)
            if kind == 0:  # server_name: list length, type, name length, name
                out["server_name"] = data[5:5 + int.from_bytes(data[3:5], "big")].decode("ascii", "replace")
            elif kind == 13:
                out["signature_algorithms"] = ["%04x" % int.from_bytes(data[i:i + 2], "big")
                                               for i in range(2, 2 + int.from_bytes(data[0:2], "big"), 2)]
            at += 4 + size
    return out


def serve_hello(listener, reply):
    client, _ = listener.accept()
    try:
        hello = parse_client_hello(read_record(client))
    except EOFError:
        hello = {"error": "closed"}
    print(json.dumps(hello), flush=True)
    try:
        client.sendall(reply)
        while client.recv(4096):
            pass
    except OSError:
        pass
    client.close()


def serve_answer(listener, cert, key, answer, end):
    import ssl
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.maximum_version = ssl.TLSVersion.TLSv1_2
    context.set_ciphers("AES128-SHA:AES256-SHA:@SECLEVEL=0")
    context.load_cert_chain(cert, key)
    client, _ = listener.accept()
    incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
    tls = context.wrap_bio(incoming, outgoing, server_side=True)

    def flush():
        data = outgoing.read()
        if data:
            client.sendall(data)

    def step(action):
        while True:
            try:
                result = action()
                flush()
                return result
            except ssl.SSLWantReadError:
                flush()
                data = client.recv(65536)
                if not data:
                    raise EOFError
                incoming.write(data)

    try:
        step(tls.do_handshake)
        request = b""
        while b"\r\n\r\n" not in request:
            request += step(lambda: tls.read(65536))
        split = answer.find(b"\r\n\r\n") + 4
        tls.write(answer[:split])
        tls.write(answer[split:])
        records = outgoing.read()
        if end == "cut":
            client.sendall(records[:-10])
        else:
            client.sendall(records)
            if end == "notify":
                try:
                    tls.unwrap()
                except ssl.SSLWantReadError:
                    pass
                flush()
        time.sleep(0.1)
    except (EOFError, OSError, ssl.SSLError):
        pass
    client.close()


def main():
    threading.Timer(LIFETIME, lambda: os._exit(0)).start()
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(4)
    print("PORT %d" % listener.getsockname()[1], flush=True)
    mode = sys.argv[1]
    if mode == "relay":
        tamper = int(sys.argv[sys.argv.index("--tamper") + 1]) if "--tamper" in sys.argv else None
        serve_relay(listener, int(sys.argv[2]), "--starttls" in sys.argv, "--split" in sys.argv, tamper)
    elif mode == "answer":
        serve_answer(listener, sys.argv[2], sys.argv[3], bytes.fromhex(sys.argv[4]), sys.argv[5])
    elif mode == "hello":
        serve_hello(listener, bytes.fromhex(sys.argv[2]))
    os._exit(0)


if __name__ == "__main__":
    main()
