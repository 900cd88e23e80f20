#!/usr/bin/env python3
"""Keyed archives (binary property lists in the NSKeyedArchiver layout) to and from typed JSON.

Written from the layout itself with plistlib: "$archiver" "NSKeyedArchiver", "$version" 100000,
"$top" {"root": UID}, "$objects" whose entry 0 is "$null"; texts, numbers and data stored plainly;
NSDate {"NS.time": seconds since 2001}; NSArray {"NS.objects"}; NSDictionary {"NS.keys",
"NS.objects"}; any other class a dictionary of its fields plus "$class", a UID of
{"$classname", "$classes"}.

Typed JSON keeps every kind apart:
  null, true, false, "text"            as themselves
  {"int": 5} {"real": 0.5}            numbers
  {"data": "0a1b"}                     bytes, in hex
  {"date": 1767000000.5}               a date, seconds since 1970 UTC
  {"array": [...]}                     an array
  {"dict": [[key, value], ...]}        a dictionary in order; a key is "text" or {"int": n}
  {"object": "Class", "fields": [[name, value], ...]}
                                       a record; a field holds a reference (a typed value) or,
                                       as {"inline": true} or {"inline": {"int": 5}}, a number
                                       or boolean the class encoded in place; an optional
                                       "classes": ["Sub", "Base"] names its superclasses

  keyed_archive.py to-json ARCHIVE          prints the typed JSON
  keyed_archive.py from-json JSON ARCHIVE   writes the archive
"""

import json
import plistlib
import sys

REFERENCE_DATE = 978307200.0
MAX_DEPTH = 200


class ArchiveError(Exception):
    pass


def to_typed(archive):
    if not isinstance(archive, dict) or archive.get("$archiver") != "NSKeyedArchiver":
        raise ArchiveError("not a keyed archive")
    objects = archive.get("$objects")
    top = archive.get("$top")
    if not isinstance(objects, list) or not isinstance(top, dict) or not isinstance(top.get("root"), plistlib.UID):
        raise ArchiveError("keyed archive without objects or root")
    busy = set()

    def ref(uid, depth):
        if not isinstance(uid, plistlib.UID):
            raise ArchiveError("field is no reference")
        index = uid.data
        if index == 0:
            return None
        if index >= len(objects):
            raise ArchiveError("reference out of range")
        if index in busy:
            raise ArchiveError("cycle")
        if depth > MAX_DEPTH:
            raise ArchiveError("too deep")
        busy.add(index)
        try:
            return plain(objects[index], depth)
        finally:
            busy.discard(index)

    def plain(item, depth):
        if isinstance(item, bool):
            return item
        if isinstance(item, int):
            return {"int": item}
        if isinstance(item, float):
            return {"real": item}
        if isinstance(item, str):
            return None if item == "$null" else item
        if isinstance(item, bytes):
            return {"data": item.hex()}
        if not isinstance(item, dict) or not isinstance(item.get("$class"), plistlib.UID):
            raise ArchiveError("object without a class")
        description = objects[item["$class"].data]
        name = description["$classname"]
        if name == "NSDate":
            return {"date": float(item["NS.time"]) + REFERENCE_DATE}
        if name in ("NSArray", "NSMutableArray"):
            return {"array": [ref(u, depth + 1) for u in item["NS.objects"]]}
        if name in ("NSDictionary", "NSMutableDictionary"):
            keys = [ref(u, depth + 1) for u in item["NS.keys"]]
            values = [ref(u, depth + 1) for u in item["NS.objects"]]
            return {"dict": [[k, v] for k, v in zip(keys, values)]}
        if name in ("NSString", "NSMutableString"):
            return item["NS.string"]
        if name in ("NSData", "NSMutableData"):
            return {"data": item["NS.data"].hex()}
        fields = []
        for key, value in item.items():
            if key == "$class":
                continue
            if isinstance(value, plistlib.UID):
                fields.append([key, ref(value, depth + 1)])
            elif isinstance(value, (bool, int, float)):
                fields.append([key, {"inline": plain(value, depth + 1)}])
            else:
                raise ArchiveError("record field %s is neither a reference nor a number" % key)
        return {"object": name, "fields": fields}

    return ref(top["root"], 0)


def from_typed(value):
    objects = ["$null"]
    strings = {}
    classes = {}

    def push(item):
        objects.append(item)
        return len(objects) - 1

    def class_uid(name, supers=()):
        chain = tuple([name] + [s for s in supers if s != name] + ["NSObject"])
        if chain not in classes:
            classes[chain] = push({"$classname": name, "$classes": list(chain)})
        return plistlib.UID(classes[chain])

    def add(v):
        if v is None:
            return plistlib.UID(0)
        if isinstance(v, bool):
            return plistlib.UID(push(v))
        if isinstance(v, str):
            if v not in strings:
                strings[v] = push(v)
            return plistlib.UID(strings[v])
        if "int" in v:
            return plistlib.UID(push(int(v["int"])))
        if "real" in v:
            return plistlib.UID(push(float(v["real"])))
        if "data" in v:
            return plistlib.UID(push(bytes.fromhex(v["data"])))
        if "date" in v:
            return plistlib.UID(push({"NS.time": float(v["date"]) - REFERENCE_DATE, "$class": class_uid("NSDate")}))
        if "array" in v:
            index = push(None)
            objects[index] = {"NS.objects": [add(e) for e in v["array"]], "$class": class_uid("NSArray")}
            return plistlib.UID(index)
        if "dict" in v:
            index = push(None)
            keys = [add(k) for k, _ in v["dict"]]
            values = [add(e) for _, e in v["dict"]]
            objects[index] = {"NS.keys": keys, "NS.objects": values, "$class": class_uid("NSDictionary")}
            return plistlib.UID(index)
        if "object" in v:
            index = push(None)
            fields = {}
            for key, field in v["fields"]:
                if isinstance(field, dict) and "inline" in field:
                    inline = field["inline"]
                    fields[key] = inline if isinstance(inline, bool) else (
                        int(inline["int"]) if "int" in inline else float(inline["real"]))
                else:
                    fields[key] = add(field)
            fields["$class"] = class_uid(v["object"], v.get("classes", ()))
            objects[index] = fields
            return plistlib.UID(index)
        raise ArchiveError("unknown typed value %r" % (v,))

    root = add(value)
    return {"$version": 100000, "$archiver": "NSKeyedArchiver", "$top": {"root": root}, "$objects": objects}


def main(argv):
    if len(argv) == 3 and argv[1] == "to-json":
        with open(argv[2], "rb") as f:
            archive = plistlib.load(f)
        print(json.dumps(to_typed(archive), indent=1, ensure_ascii=False))
        return 0
    if len(argv) == 4 and argv[1] == "from-json":
        with open(argv[2], "r", encoding="utf-8") as f:
            typed = json.load(f)
        with open(argv[3], "wb") as f:
            plistlib.dump(from_typed(typed), f, fmt=plistlib.FMT_BINARY, sort_keys=False)
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv))
    except (ArchiveError, KeyError, TypeError, ValueError) as error:
        sys.stderr.write("keyed_archive: %s\n" % error)
        sys.exit(1)
