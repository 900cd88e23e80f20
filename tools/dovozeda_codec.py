#!/usr/bin/env python3
"""Independent codec of the DovoZeda wire format, the test peer of the C++ messages.

Wire format (every integer 32-bit little-endian, texts without terminator):
  body      [N][name][K] K x ([L][key][flags][C][content]) [chunk blocks to the end of the body]
  flags     bits 0-1 encoding, bit 7 content in the other byte order, bits 8-15 type,
            bits 16-23 element size (0: the type's default)
  chunk     [id][size including these 8 bytes][data]; id 64 sender (text with terminator),
            id 65 synchronous request id (4 bytes)
  sent      [total = 12 + H + B][H][channel][B][body]     (instance to tool server)
  received  [n][body of n bytes]                          (tool server to instance)

Commands:
  random SEED COUNT OUT   write COUNT random messages as received frames to OUT and print the
                          description of each, one per line
  relay IN OUT            read sent frames from IN, print "channel<TAB>description" per frame and
                          write each body as a received frame to OUT

A description lists what a reader of the message sees: name, sender, synchronous id, and per pair
the key, the type (the encoding when the type is 0), the element count, the content bytes and, for
numeric types, the elements in this machine's byte order; nested messages are described inside.
"""

import random
import struct
import sys

NUMERIC_SIZES = {5: 1, 6: 1, 7: 2, 8: 2, 9: 4, 10: 4, 11: 8, 12: 8, 13: 4, 14: 8}


class Malformed(Exception):
    pass


def default_element_size(type_code):
    return {7: 2, 8: 2, 9: 4, 10: 4, 11: 8, 12: 8, 13: 4, 14: 8, 15: 16}.get(type_code, 1)


class Reader:
    def __init__(self, data):
        self.data = data
        self.at = 0

    def remaining(self):
        return len(self.data) - self.at

    def word(self):
        if self.remaining() < 4:
            raise Malformed("word")
        (value,) = struct.unpack_from("<I", self.data, self.at)
        self.at += 4
        return value

    def take(self, count):
        if count > self.remaining():
            raise Malformed("bytes")
        chunk = self.data[self.at:self.at + count]
        self.at += count
        return chunk


def decode_body(body):
    """Returns (name, pairs, chunk area); pairs are dicts. Raises Malformed."""
    reader = Reader(body)
    name = reader.take(reader.word())
    count = reader.word()
    pairs = []
    for _ in range(count):
        key = reader.take(reader.word())
        flags = reader.word()
        content = reader.take(reader.word())
        type_code = (flags >> 8) & 0xFF
        pairs.append({
            "key": key,
            "encoding": flags & 3,
            "other_order": bool(flags & 0x80),
            "type": type_code,
            "element_size": ((flags >> 16) & 0xFF) or default_element_size(type_code),
            "content": content,
        })
    return name, pairs, body[reader.at:]


def find_chunk(area, wanted):
    at = 0
    while len(area) - at >= 8:
        chunk_id, size = struct.unpack_from("<II", area, at)
        if size > len(area) - at or size < 8:
            return None
        if chunk_id == wanted:
            return area[at + 8:at + size]
        at += size
    return None


def describe_pair(pair):
    type_code = pair["type"] or pair["encoding"]
    content = pair["content"]
    count = "*" if type_code == 3 else str(len(content) // pair["element_size"])
    values = ""
    if type_code in NUMERIC_SIZES:
        size = NUMERIC_SIZES[type_code]
        elements = [content[i:i + size] for i in range(0, len(content) // size * size, size)]
        if pair["other_order"]:
            elements = [element[::-1] for element in elements]
        values = b"".join(elements).hex()
    elif type_code == 3:
        try:
            values = "(" + describe_body(content) + ")"
        except Malformed:
            values = "!"
    return "/".join([pair["key"].hex(), str(type_code), count, content.hex(), values])


def describe_body(body):
    if not body:
        raise Malformed("empty")
    name, pairs, chunks = decode_body(body)
    sender = find_chunk(chunks, 64)
    if sender and sender[-1] == 0:
        sender_text = sender[:sender.index(0)].hex()
    else:
        sender_text = "-"
    synchro = find_chunk(chunks, 65)
    synchro_text = str(struct.unpack("<I", synchro)[0]) if synchro and len(synchro) == 4 else "-"
    return "N:%s S:%s I:%s K:%s" % (name.hex(), sender_text, synchro_text,
                                    ",".join(describe_pair(pair) for pair in pairs))


def encode_body(name, records, chunks):
    """records: (key, flags, content) triples."""
    out = [struct.pack("<I", len(name)), name, struct.pack("<I", len(records))]
    for key, flags, content in records:
        out += [struct.pack("<I", len(key)), key, struct.pack("<II", flags, len(content)), content]
    out.append(chunks)
    return b"".join(out)


def encode_chunk(chunk_id, data):
    return struct.pack("<II", chunk_id, len(data) + 8) + data


def random_text(rng, low, high):
    return bytes(rng.randrange(0x21, 0x7F) for _ in range(rng.randint(low, high)))


def random_body(rng, depth):
    records = []
    for _ in range(rng.randint(0, 6)):
        # Keys of three characters or more: a short-keyed unaligned binary pair needs more string
        # room than its record takes on the wire.
        key = random_text(rng, 3, 12)
        kind = rng.randrange(5)
        encoding = rng.randrange(4)
        other_order = 0x80 if rng.randrange(2) else 0
        if kind == 0:  # text
            encoding, type_code, element_size = 0, 0, rng.choice([0, 1])
            content = random_text(rng, 0, 20) + (b"\0" if rng.randrange(2) else b"")
        elif kind == 1:  # numbers
            type_code = rng.choice(list(NUMERIC_SIZES))
            element_size = rng.choice([0, NUMERIC_SIZES[type_code]])
            content = bytes(rng.randrange(256) for _ in range(NUMERIC_SIZES[type_code] * rng.randint(0, 5)
                                                            + rng.choice([0, 0, 1])))
        elif kind == 2 and depth < 2:  # nested message
            type_code = 3
            if rng.randrange(5):
                content = random_body(rng, depth + 1)
            else:
                content = bytes(rng.randrange(256) for _ in range(rng.randint(0, 24)))
            element_size = len(content) & 0xFF
        else:  # raw or odd types
            type_code = rng.choice([0, 0, 1, 2, 4, 15, 16, 200])
            element_size = rng.choice([0, 1, 3, 16])
            content = bytes(rng.randrange(256) for _ in range(rng.randint(0, 40)))
        flags = encoding | other_order | (type_code << 8) | (element_size << 16)
        records.append((key, flags, content))
    chunks = b""
    for _ in range(rng.randint(0, 3)):
        pick = rng.randrange(4)
        if pick == 0:
            chunks += encode_chunk(64, random_text(rng, 1, 16) + b"\0")
        elif pick == 1:
            chunks += encode_chunk(65, struct.pack("<I", rng.randrange(1 << 32)))
        elif pick == 2:
            chunks += encode_chunk(65, bytes(rng.randint(0, 6)))
        else:
            chunks += encode_chunk(rng.randrange(66, 200), bytes(rng.randrange(256) for _ in range(rng.randint(0, 9))))
    return encode_body(random_text(rng, 0, 20), records, chunks)


def command_random(seed, count, out_path):
    rng = random.Random(seed)
    with open(out_path, "wb") as out:
        for _ in range(count):
            body = random_body(rng, 0)
            out.write(struct.pack("<I", len(body)) + body)
            print(describe_body(body))


def command_relay(in_path, out_path):
    data = open(in_path, "rb").read()
    reader = Reader(data)
    with open(out_path, "wb") as out:
        while reader.remaining():
            total = reader.word()
            channel = reader.take(reader.word())
            body = reader.take(reader.word())
            if total != 12 + len(channel) + len(body):
                raise Malformed("sent frame total %d" % total)
            print("%s\t%s" % (channel.decode("latin-1"), describe_body(body)))
            out.write(struct.pack("<I", len(body)) + body)


def main(argv):
    if len(argv) == 5 and argv[1] == "random":
        command_random(int(argv[2]), int(argv[3]), argv[4])
    elif len(argv) == 4 and argv[1] == "relay":
        command_relay(argv[2], argv[3])
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
