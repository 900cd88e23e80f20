#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz harnesses into tests/fuzz/corpus/<harness>/, from the
formats themselves and standard tools (Python's json and zipfile, openssl for certificates, the
.big and DovoZeda writers of tools/). Seeds are small; files already in a folder (inputs that once
crashed a harness among them) are kept.

  fuzz_seeds.py [CORPUS_DIR]
"""

import io
import json
import os
import struct
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "tests", "fuzz", "corpus")


def put(harness, name, data):
    folder = os.path.join(CORPUS, harness)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as out:
        out.write(data if isinstance(data, bytes) else data.encode("utf-8"))


def json_seeds():
    documents = [
        {"files": [{"n": "p1.png", "v": "1", "t": 0}], "name": "x"},
        [1, -2, 3.5e10, "t\u00e9xt\n", True, False, None, [], {}],
        {"a": {"b": {"c": [[1, 2], [{"d": "e"}]]}}, "a ": 1},
    ]
    for i, document in enumerate(documents):
        put("json", "dumps-%d" % i, bytes([i * 0x11]) + json.dumps(document).encode())
    put("json", "options", b"\x0f/* c */ {\"h\": 0x1F, \"o\": 017, \"\x01x\": \"\\ud83d\\ude00\"}")
    put("json", "broken", b"\x00{\"a\": [1, 2,, \"\xff\xfe\"")
    put("json", "deep", b"\x20" + b"[" * 600 + b"]" * 600)


def printf_seeds():
    # flags, width, precision, conversion index, capacity, int word, wide, double bits, text, literal
    def conversion(flags, width, precision, index, capacity, text=b"abc"):
        return (bytes([flags, width, precision, index, capacity]) + struct.pack(">I", 0x80000001)
                + struct.pack(">q", -1234567890123) + struct.pack(">d", -1.5e-300)[::1]
                + bytes([len(text)]) + text + b"\x01x")
    seeds = b"".join(conversion(0x1f, 0x45, 0x43, i, 0x90) for i in range(52))
    put("printf", "every-conversion", seeds)
    put("printf", "stars", b"".join(conversion(0x01, 0x85, 0x85, i, 7) for i in (0, 25, 31, 41, 42)))
    put("printf", "short-buffers", b"".join(conversion(0x10, 0x4a, 0x40, i, c) for i, c in ((31, 0), (33, 1), (41, 3))))


def scanf_seeds():
    def spec(flags, index, literal=b""):
        return bytes([flags, index, len(literal)]) + literal
    put("scanf", "numbers", bytes([8]) + b"".join(spec(2, i, b" ") for i in range(8)) +
        b"-12 0x1f 077 0b101 3.5e2 inf nan(abc) 12345678901234567890")
    put("scanf", "texts", bytes([6]) + b"".join(spec(0x10, i, b":") for i in (30, 32, 35, 40, 41, 42)) +
        bytes([3]) + b"a-z" + "w\u00f6rd:\u20ac uro:t:".encode() + b"x" * 40)
    put("scanf", "suppressed", bytes([4]) + spec(1, 0) + spec(3, 29) + spec(1, 30) + spec(0, 44) + b"7 8 nine %")


def ini_seeds():
    put("ini", "plain", "[default]\nkey=value\nnumber = 12\n; comment\n[platform:iphone, ipad]\nkey=phone\n"
        "[device:iphone4]\nkey=device\nbinary=0a0B\n")
    put("ini", "utf16", b"\xff\xfe" + "[s]\r\nk=v\u00e9\r\n[t]\r\nx=\r\n".encode("utf-16-le"))
    put("ini", "utf16be", b"\xfe\xff" + "[s]\nk=v\n".encode("utf-16-be"))
    put("ini", "odd", b"[unterminated\nk\n=\n[]\n[ s ]\n k = v \n\x00\xff[x]y=z")


def big_seeds():
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, "in", "sub"))
        for name, data in (("a.txt", b"hello " * 30), ("sub/b.bin", bytes(range(256)) * 2), ("c", b"")):
            with open(os.path.join(root, "in", name), "wb") as out:
                out.write(data)
        for kind, pack in (("1", "lz,deflate,plain"), ("2", "lz-wide-extra,deflate-extra"), ("3", "deflate-wide,lz-extra")):
            path = os.path.join(root, "out.big")
            subprocess.run([sys.executable, os.path.join(HERE, "bigfile_writer.py"), "--kind", kind, "--pack", pack,
                            path, os.path.join(root, "in")], check=True, stdout=subprocess.DEVNULL)
            with open(path, "rb") as f:
                put("bigfile", "kind-%s" % kind, f.read())


def movie_archive_seeds():
    """UI movie archives: geometry ("Zin PCGL geometry file", little-endian shape table, part arrays and
    records), the texture dictionary (atlas count, 26-byte records) and TGA atlases of types 2, 3 and 10."""
    def le(*words):
        return b"".join(struct.pack("<I", w & 0xFFFFFFFF) for w in words)

    def geometry():
        magic = b"Zin PCGL geometry file\x1a\x00"
        vertices = struct.pack("<6f", 0, 0, 10, 0, 0, 10)
        # shape table at 32: one shape (slot 1, two parts, part array at 44)
        parts_at = 44
        solid_at = parts_at + 8
        filled_at = solid_at + 16 + len(vertices)
        identity = struct.pack("<16f", 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)
        body = magic + le(1, 32) + le(1, 2, parts_at) + le(solid_at, filled_at)
        body += le(1, 1, solid_at + 16, 0xFF336699) + vertices
        body += le(4, 1, filled_at + 88, 0xFFFFFFFF) + identity + le(2, 0) + vertices
        return body

    def dictionary():
        records = b""
        for texture, atlas, x, y in ((2, 0, 0, 0), (3, 0, 2, 1), (4, 1, 0, 0)):
            name = (b"%d.tga" % texture).ljust(16, b"\x00")
            records += name + bytes([atlas, 0]) + struct.pack("<hh", x, y) + b"\x00" * 4
        return bytes([2]) + records

    def tga(kind, width, height, bits, pixels):
        return bytes([0, 0, kind]) + b"\x00" * 9 + struct.pack("<HHBB", width, height, bits, 0) + pixels

    rle = bytes([0x81, 1, 2, 3, 0x01, 4, 5, 6, 7, 8, 9, 0x82, 9, 9, 9, 0x84, 1, 1, 1])
    with tempfile.TemporaryDirectory() as root:
        for seed, atlas in (("rgba", tga(2, 4, 2, 32, bytes(range(32)))), ("grey", tga(3, 4, 2, 8, bytes(range(8)))),
                            ("rle", tga(10, 4, 3, 24, rle))):
            folder = os.path.join(root, seed)
            os.makedirs(folder)
            for name, data in (("movie.geo", geometry()), ("texdic.bin", dictionary()), ("image0.tga", atlas),
                               ("movie.zin", b"\x00" * 64), ("movie.const", b"\x00" * 16)):
                with open(os.path.join(folder, name), "wb") as out:
                    out.write(data)
            for pack in ("plain", "deflate"):
                path = os.path.join(root, "out.big")
                subprocess.run([sys.executable, os.path.join(HERE, "bigfile_writer.py"), "--kind", "2", "--pack", pack,
                                path, folder], check=True, stdout=subprocess.DEVNULL)
                with open(path, "rb") as f:
                    put("moviearchive", "%s-%s" % (seed, pack), f.read())


def zip_seeds():
    def archive(members, method=zipfile.ZIP_DEFLATED):
        out = io.BytesIO()
        with zipfile.ZipFile(out, "w", method) as z:
            for name, data in members:
                z.writestr(name, data)
        return out.getvalue()
    put("zip", "plain", archive([("a.txt", "alpha"), ("dir/", ""), ("dir/b.txt", "beta" * 50)]))
    put("zip", "stored", archive([("s.bin", bytes(range(64)))], zipfile.ZIP_STORED))
    put("zip", "escapes", archive([("../up.txt", "x"), ("/abs.txt", "y"), ("d/../../z.txt", "z"), ("ok.txt", "ok")]))
    link = zipfile.ZipInfo("link")
    link.external_attr = (0o120777 << 16)
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        z.writestr(link, "/etc")
        z.writestr("link/passwd", "through the link")
    put("zip", "symlink", out.getvalue())


def dovozeda_seeds():
    with tempfile.TemporaryDirectory() as root:
        path = os.path.join(root, "frames")
        for seed in (1, 2):
            subprocess.run([sys.executable, os.path.join(HERE, "dovozeda_codec.py"), "random", str(seed), "3", path],
                           check=True, stdout=subprocess.DEVNULL)
            with open(path, "rb") as f:
                put("dovozeda", "random-%d" % seed, f.read())


def locale_seeds():
    """The localisation tables as tools/locale_tables.py writes them: a 4-byte big-endian length,
    "string.idx", then the ".loc" file. The demo bundle's English texts, and a table whose strings
    are in the second of three sections and reached through a remap."""
    remapped = {
        "index": [["izmv_client_no_connection", 0], ["greeting", 1], ["farewell", 2], ["unnumbered", 9],
                  ["twice", 0], ["twice", 2]],
        "languages": {"ENG_US": {"strings": ["Au revoir", "Pas de connexion", "Bonjour", "Salut"],
                                 "sections": 3, "section": 2,
                                 "remap": [[0, 1], [1, 2], [2, 0], [9, 7], [65535, 3]]}},
    }
    with open(os.path.join(HERE, "demobundle", "texts.json"), encoding="utf-8") as f:
        demo = json.load(f)
    with tempfile.TemporaryDirectory() as root:
        for name, spec in (("demo_english", demo), ("sections_and_remap", remapped)):
            folder = os.path.join(root, name)
            spec_path = os.path.join(root, name + ".json")
            with open(spec_path, "w", encoding="utf-8") as f:
                json.dump(spec, f)
            subprocess.run([sys.executable, os.path.join(HERE, "locale_tables.py"), spec_path, folder], check=True)
            with open(os.path.join(folder, "string.idx"), "rb") as f:
                index = f.read()
            with open(os.path.join(folder, "ENG_US.loc"), "rb") as f:
                texts = f.read()
            put("locale", name, struct.pack(">I", len(index)) + index + texts)


def x509_seeds():
    with tempfile.TemporaryDirectory() as root:
        def run(*args):
            subprocess.run(args, cwd=root, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        run("openssl", "req", "-x509", "-newkey", "rsa:1024", "-nodes", "-keyout", "ca.key", "-out", "ca.pem",
            "-subj", "/C=GB/O=Qz Fuzz/OU=Seeds/CN=Qz Fuzz Root", "-days", "3650", "-sha256",
            "-addext", "basicConstraints=critical,CA:TRUE,pathlen:1")
        run("openssl", "req", "-newkey", "rsa:1024", "-nodes", "-keyout", "leaf.key", "-out", "leaf.csr",
            "-subj", "/O=Qz Fuzz/CN=www.example.com")
        with open(os.path.join(root, "ext"), "w") as f:
            f.write("subjectAltName=DNS:www.example.com,DNS:*.example.com,IP:127.0.0.1,URI:https://example.com/\n")
        run("openssl", "x509", "-req", "-in", "leaf.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-out", "leaf.pem",
            "-days", "3650", "-sha384", "-set_serial", "7", "-extfile", "ext")
        der = {}
        for name in ("ca", "leaf"):
            run("openssl", "x509", "-in", name + ".pem", "-outform", "DER", "-out", name + ".der")
            with open(os.path.join(root, name + ".der"), "rb") as f:
                der[name] = f.read()
    put("x509", "root", der["ca"])
    put("x509", "leaf", der["leaf"])
    # pieces: count, then a 4-byte length for each but the last
    put("x509", "chain", bytes([2]) + struct.pack(">I", len(der["leaf"])) + der["leaf"] + der["ca"])
    put("x509", "reversed", bytes([2]) + struct.pack(">I", len(der["ca"])) + der["ca"] + der["leaf"])


def xml_seeds():
    sys.path.insert(0, HERE)
    import upnp_gateway
    description = upnp_gateway.DESCRIPTION.format(url_base="http://127.0.0.1:5000/", control_url="/ctl/IPConn",
                                                  service=upnp_gateway.SERVICE)
    put("xmlpath", "description", bytes([19]) + b"root.device.UDN.x.y" + description.encode())
    put("xmlpath", "soap", bytes([0]) + upnp_gateway.envelope(
        "<u:GetExternalIPAddressResponse xmlns:u=\"x\"><NewExternalIPAddress>203.0.113.7</NewExternalIPAddress>"
        "</u:GetExternalIPAddressResponse>").encode())
    put("xmlpath", "fault", bytes([0]) + upnp_gateway.fault(718).encode())
    put("xmlpath", "odd", b"\x05a.b.c<a><!-- x --><b attr='1'><c>&amp;&lt;</c><c/></b><?pi?><![CDATA[x]]></a")


def url_seeds():
    for i, text in enumerate(["https://Example.org:8443/x y?q=1", "http://127.0.0.1", "127.0.0.1:443/login",
                              "/tq/a?x=1", ":24700/x", "Sun, 06 Nov 1994 08:49:37 GMT",
                              "Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994", "491231235959Z",
                              "20500229000000Z"]):
        put("urldate", "seed-%d" % i, bytes([i * 23]) + text.encode())


def index_seeds():
    put("downloadindex", "index", json.dumps({"files": [{"n": "p1.png", "v": "1", "t": 0},
                                                        {"name": "tl5.png", "version": "22"}]}, separators=(",", ":")))
    put("downloadindex", "hostile", '{"files":[{"n":"../x.png","v":"1"},{"n":"p1.png","v":"' + "9" * 40 +
        '"},{"n":7},[],null]}')
    put("downloadindex", "empty", "")


def http_seeds():
    # options, piece size, answer count, then answers (each but the last with a 4-byte length)
    def answers(options, piece, *texts):
        out = bytes([options, piece, len(texts) - 1])
        for text in texts[:-1]:
            out += struct.pack(">I", len(text)) + text
        return out + texts[-1]
    ok = b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nLast-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\n\r\nhello"
    chunked = b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4;x=y\r\nabcd\r\n10\r\n0123456789abcdef\r\n0\r\n\r\n"
    put("http", "keep-alive", answers(1, 0, ok, chunked))
    put("http", "pieces", answers(8, 3, chunked, ok))
    put("http", "redirects", answers(0, 0, b"HTTP/1.1 302 Found\r\nLocation: /next\r\nContent-Length: 0\r\n\r\n",
                                     b"HTTP/1.1 301 Moved\r\nLocation: http://elsewhere.example:81/x\r\n\r\n"))
    put("http", "informational", answers(2, 1, b"HTTP/1.1 100 Continue\r\n\r\n" + ok))
    put("http", "until-close", answers(4, 0, b"HTTP/1.0 200 OK\r\nX-Folded: a\r\n b\r\n\r\nthe rest"))
    put("http", "big-header", answers(0, 0, b"HTTP/1.1 200 OK\r\nX-Big: " + b"b" * 5000 + b"\r\nContent-Length: 1\r\n\r\nx"))


def tls_seeds():
    leaf = open(os.path.join(CORPUS, "x509", "leaf"), "rb").read()

    def record(kind, body):
        return bytes([kind, 3, 3]) + struct.pack(">H", len(body)) + body

    def handshake(kind, body):
        return bytes([kind]) + struct.pack(">I", len(body))[1:] + body
    hello = handshake(2, b"\x03\x03" + bytes(range(32)) + b"\x00" + b"\x00\x2f" + b"\x00")
    certificates = struct.pack(">I", len(leaf) + 3)[1:] + struct.pack(">I", len(leaf))[1:] + leaf
    flight = record(22, hello + handshake(11, certificates) + handshake(14, b""))
    put("tls", "server-flight", bytes([0, 0]) + flight)
    put("tls", "split-records", bytes([3, 7]) + record(22, hello) + record(22, handshake(11, certificates)) +
        record(22, handshake(14, b"")))
    put("tls", "alert", bytes([0, 0]) + record(21, b"\x02\x28"))


def upnp_seeds():
    sys.path.insert(0, HERE)
    import upnp_gateway

    def answer(body, code=200):
        data = body.encode()
        return (b"HTTP/1.1 %d X\r\nContent-Type: text/xml\r\nContent-Length: %d\r\nConnection: close\r\n\r\n"
                % (code, len(data)) + data)
    description = answer(upnp_gateway.DESCRIPTION.format(url_base="http://127.0.0.1/", control_url="/ctl/IPConn",
                                                         service=upnp_gateway.SERVICE))
    address = answer(upnp_gateway.envelope(
        '<u:GetExternalIPAddressResponse xmlns:u="%s">%s</u:GetExternalIPAddressResponse>'
        % (upnp_gateway.SERVICE, upnp_gateway.RESPONSES["GetExternalIPAddress"])))
    fault = answer(upnp_gateway.fault(714), 500)
    texts = [description, address, fault, answer(upnp_gateway.envelope("<u:AddPortMappingResponse/>"))]
    out = bytes([0, 12]) + b"SERVER: x\r\n" + bytes([len(texts) - 1])
    for text in texts[:-1]:
        out += struct.pack(">I", len(text)) + text
    put("upnp", "mapping", out + texts[-1])
    put("upnp", "test-macro", bytes([1, 0, 0]) + description)


def textrender_seeds():
    # options, [font length and bytes], face, size, margin, x and y offsets, modes (wrap, alignment,
    # flags), box width and height words, first line, pitch / 3, rows / 3, name capacity, UTF-16LE text
    def params(face, size, margin, x, y, modes, width, height, first, pitch, rows, capacity, text):
        return (bytes([face, size, margin + 128, x // 2 + 128, y // 2 + 128, modes]) +
                struct.pack(">II", width + 50, height + 50) +
                bytes([first * 8 + 128, pitch // 3, rows // 3, capacity]) + text.encode("utf-16-le"))
    put("textrender", "plain", bytes([0]) + params(1, 16, 4, 0, 0, 0, 160, 60, 0, 165, 63, 64, "Score 3:1"))
    put("textrender", "wrapped-centred", bytes([0]) + params(1, 14, 4, 0, 0, 0x05, 90, 40, 2, 93, 42, 3,
                                                              "The coach\r\nsigns a striker\tfor the league \u00c5g"))
    put("textrender", "oblique-past-edges", bytes([0]) + params(0, 40, -20, -30, 40, 0x13, 60, 30, 9, 60, 30, 79,
                                                                 "Wg\nWWWWWWWW\n\n"))
    boxes = subprocess.run(["/usr/bin/python3", os.path.join(HERE, "testfont_builder.py"), "boxes", "/dev/stdout",
                            "--ja-family", "\u7bb1"], check=True, stdout=subprocess.PIPE).stdout
    put("textrender", "own-font", bytes([1]) + struct.pack(">I", len(boxes)) + boxes +
        params(1, 20, 2, 0, 0, 0x03, 100, 50, 0, 102, 51, 9, "AVB_ A\u0627"))


def loadvars_seeds():
    # URL variables as a host answers them: pairs, empty names and values, repeats, escapes.
    put("loadvars", "pairs", "a=1&b=x%20y")
    put("loadvars", "odd", "=&&a&b==c&a=2&&&c=%zz&")
    put("loadvars", "long", "&".join(f"n{i}={'v' * (i % 40)}" for i in range(300)))
    put("loadvars", "paths", "a.b=1&_root.x=%41+b&c:d=2&/e=3&a==4&__proto__=5&&f")


def textfile_seeds():
    # Text files of the movie folder: UTF-16LE with its mark (pairs and lone surrogates), UTF-8 with
    # and without its mark, an odd byte count.
    put("textfile", "utf16", b"\xff\xfe" + "A\u00e9\u20ac\U0001F600".encode("utf-16-le"))
    put("textfile", "utf16-lone", b"\xff\xfe\x00\xd8A\x00\x00\xdc\x00\xd8")
    put("textfile", "utf8-bom", "\ufeffa=1&b=\u00e9".encode("utf-8"))
    put("textfile", "plain", b"x=1")


def catalogue_seeds():
    page = ("<html><div style=\"background-image:url('http://h.example/bg.png')\">x</div>"
            "<img src=\"https://h.example/p.png?a=1&amp;b=2\"><div style=\"background-image:url(data:x\"></div></html>")
    sources = b"https://h.example/p.png?a=1&b=2,,data:image/png;base64,AA"
    put("catalogue", "page", bytes([0, len(sources)]) + sources + page.encode())
    texts = {"strings": [{"fr": []}, {"en": [{"MoreStr": "More"}]}, {"de": [{"MoreStr": "Mehr"}]}]}
    put("catalogue", "texts-utf16", bytes([3]) + json.dumps(texts).encode("utf-16"))
    put("catalogue", "texts-utf8", bytes([5]) + json.dumps(texts).encode())
    put("catalogue", "texts-odd", bytes([1]) + b'{"strings": [1, {"en": "x"}, {"en": [[]]}]}')


def playback_seeds():
    # Recorded input: {u32 time, kind byte, ...}: a movie name, key and pointer words, a frame
    # marker, host data, an extended pointer record.
    name = struct.pack("<IB", 0, 6) + b"Main\0"
    key = struct.pack("<II", 1, (65 << 10) | 1)
    pointer = struct.pack("<IIiiii", 2, 501 << 17, 10, 20, 0, 0)
    marker = struct.pack("<IB", 2, 3)
    data = struct.pack("<IBBH", 3, 7, 0, 3) + b"abc"
    extended = struct.pack("<IIiiii", 4, 11, 5, 6, 1, 0)
    put("playback", "whole", name + key + pointer + marker + data + extended)
    put("playback", "cut", (name + key + pointer)[:-3])


def store_state_seeds():
    # The store screens' "itemState" file and an archived store state, for the socialarchive harness.
    sys.path.insert(0, HERE)
    import keyed_archive  # written from the archive layout, not from our reader

    def archive(typed):
        return __import__("plistlib").dumps(keyed_archive.from_typed(typed), fmt=__import__("plistlib").FMT_BINARY,
                                             sort_keys=False)

    def texts(pairs):
        return {"dict": [[k, v] for k, v in pairs]}

    put("socialarchive", "store-item-state", archive({"array": [texts([("1001", "3"), ("1002", "2")]),
                                                       texts([("1001", "1.0")])]}))
    put("socialarchive", "store-states-only", archive({"array": [texts([("7", "1")])]}))
    product = {"object": "MTXProduct", "fields": [["title", "Item"], ["version", "1.1"], ["sellId", "1001"],
                                                  ["granted", "1"], ["consumable", "0"]]}
    ticker = {"object": "QZMTX_Ticker", "fields": [["m_Message", "News"], ["m_URL", "https://t.example"]]}
    info = {"object": "MTXStoreInfo", "fields": [
        ["mtxItemState", texts([("1001", "3")])], ["mtxItemVersion", texts([("1001", "1.0")])],
        ["mtxItemsList", {"array": [product, "not a product"]}], ["mtxCatsList", {"array": []}],
        ["mtxTickerList", {"array": [ticker]}], ["mtxBanner", {"int": 5}], ["m_LangCode", "en"],
        ["m_CurrCat", "New"], ["m_VisitedCats", {"array": ["MyStuff", {"int": 3}]}]]}
    put("socialarchive", "store-store-info", archive(info))


def plist_seeds():
    import plistlib
    import damaged_plists  # written from the property-list formats, not from our reader
    for what, data, _ in damaged_plists.cases():
        put("plist", what.replace(" ", "-"), data)
    root = os.path.join(HERE, "..")
    with open(os.path.join(root, "tests", "data", "platform", "uikit", "MainBundle", "Info.plist"), "rb") as info:
        put("plist", "bundle-info", info.read())
    # The head of a text table of the social module, as XML and as the binary list of its values.
    with open(os.path.join(root, "social", "resources", "English Text.plist"), "rb") as texts:
        table = dict(list(plistlib.loads(texts.read()).items())[:40])
    put("plist", "texts-xml", plistlib.dumps(table))
    put("plist", "texts-binary", plistlib.dumps(table, fmt=plistlib.FMT_BINARY))
    defaults = {"DebugEnabled": True, "count": -7, "big": 2 ** 63 + 5, "ratio": 0.25, "blob": bytes(range(40)),
                "when": __import__("datetime").datetime(2026, 12, 13, 19, 30, 15), "list": ["\u00e9", "\U0001F600", []]}
    put("plist", "defaults-binary", plistlib.dumps(defaults, fmt=plistlib.FMT_BINARY))
    put("plist", "defaults-xml", plistlib.dumps(defaults))


def nib_seeds():
    root = os.path.join(HERE, "..")
    nibs = [os.path.join(root, "tests", "data", "platform", "uikit", "MainBundle", "nibs", "Sample.json")]
    nibs += [os.path.join(root, "social", "resources", "nibs", name)
             for name in ("KAPPA_CounterView.json", "KAPPA_NavBarView.json", "RecoverPasswordViewController.json")]
    for path in nibs:
        with open(path, "rb") as nib:
            data = nib.read()
        put("nib", os.path.basename(path)[:-5], data)
        put("foundationjson", "nib-" + os.path.basename(path)[:-5], data)
    put("nib", "every-class", json.dumps({"class": "Window", "frame": [0, 0, 320, 480], "children": [
        {"class": "View", "frame": [1, 2, 3, 4], "outlet": "box", "properties": {"backgroundColor": [1, 0, 0, 1]}},
        {"class": "Label", "frame": [0, 0, 100, 20], "properties": {"text": "Caf\u00e9"}},
        {"class": "Button", "frame": [0, 30, 80, 40], "actions": [{"event": "touchUpInside", "action": "go"}]},
        {"class": "ImageView", "frame": [0, 80, 10, 10]},
        {"class": "Control", "frame": [0, 90, 10, 10], "children": []}]}))


def foundationjson_seeds():
    # The store simulator's scripts, good and bad, and the social server's routes.
    put("foundationjson", "script", json.dumps({"key": "k", "products": {"com.qz.mtx.1": {"outcome": "purchased"}}}))
    put("foundationjson", "script-bad", json.dumps({"key": "k", "products": {"com.qz.mtx.1": {"outcome": "stolen"}}}))
    put("foundationjson", "numbers", b'[0, -1, 9223372036854775807, -9223372036854775808, 1e308, 1e999, 0.1, "\\u0000"]')
    with open(os.path.join(HERE, "..", "tests", "data", "social", "routes.json"), "rb") as routes:
        put("foundationjson", "routes", routes.read())


def playmovie_seeds(demo_archive=None):
    """Movies to play: the movie harness's seeds (the test movies the builder makes) and the demo's
    "MainMenu" (record and constant members of the "MainMenu.big" a build makes in demo/MainBundle/
    flash/, read from the archive format: "BIGF", big-endian sizes, directory of offset, size and
    name; members plain or raw deflate behind a 0x12-family header), all in the harness's input
    layout: a flags byte, the record's length (big-endian), the record, the constants."""
    import zlib
    movie = os.path.join(CORPUS, "movie")
    for name in sorted(os.listdir(movie)) if os.path.isdir(movie) else []:
        with open(os.path.join(movie, name), "rb") as f:
            put("playmovie", "test-" + name, f.read())
    if demo_archive is None:
        for tree in ("test", "release", "fuzz"):
            path = os.path.join(HERE, "..", "build", tree, "demo", "MainBundle", "flash", "MainMenu.big")
            if os.path.exists(path):
                demo_archive = path
                break
    if demo_archive is None:
        print("fuzz_seeds: no demo MainMenu.big built; the playmovie demo seed is kept as it is", file=sys.stderr)
        return
    with open(demo_archive, "rb") as f:
        big = f.read()
    if big[:4] != b"BIGF":
        raise SystemExit("fuzz_seeds: %s is not a BIGF archive" % demo_archive)
    count = struct.unpack(">I", big[8:12])[0]
    members, at = {}, 16
    for _ in range(count):
        offset, size = struct.unpack(">II", big[at:at + 8])
        end = big.index(b"\0", at + 8)
        body = big[offset:offset + size]
        flags = body[0] if len(body) > 1 and body[1] == 0xFB else None
        if flags is not None and flags & 0x7E == 0x12:
            width = 4 if flags & 0x80 else 3
            skip = 2 + width * (2 if flags & 1 else 1)
            body = zlib.decompressobj(-15).decompress(body[skip:])
        members[big[at + 8:end].decode()] = body
        at = end + 1
    record, constants = members["MainMenu.zin"], members["MainMenu.const"]
    for flags in (0, 0x0F):
        put("playmovie", "demo-mainmenu-%02x" % flags, bytes([flags]) + struct.pack(">I", len(record)) + record + constants)


def main():
    plist_seeds()
    nib_seeds()
    foundationjson_seeds()
    json_seeds()
    loadvars_seeds()
    textfile_seeds()
    catalogue_seeds()
    store_state_seeds()
    printf_seeds()
    scanf_seeds()
    ini_seeds()
    big_seeds()
    zip_seeds()
    dovozeda_seeds()
    x509_seeds()
    locale_seeds()
    xml_seeds()
    url_seeds()
    index_seeds()
    http_seeds()
    tls_seeds()
    upnp_seeds()
    textrender_seeds()
    playback_seeds()
    movie_archive_seeds()
    playmovie_seeds()
    return 0


if __name__ == "__main__":
    sys.exit(main())
