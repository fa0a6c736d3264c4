#!/usr/bin/env python3
"""Builds the small report files that the report reader tests open, byte by byte from the
report file layout (little-endian, no padding). Run it from anywhere:

    python3 tests/data/make_fixtures.py

and it rewrites tests/data/reports/*.ksr. The values written here are the values the tests
expect, so a change on one side needs the same change on the other.

Files:
  headerless.ksr            an early file without header: no frequency-dependent setting,
                            records without group identifier and GPS fix, no GPS indexes;
                            its columns hold 0x0400, which stays as it is
  pc_v2.ksr                 PC version 2 whose columns hold 0x0400 (shown as Comment now)
  pc_v3.ksr                 PC version 3: frequency-dependent setting, no GPS fix, no GPS
                            indexes
  pc_v4.ksr                 PC version 4: GPS fix in the records and the two GPS indexes,
                            still no group identifier
  pc_v5.ksr                 PC version 5, the current form (group identifiers)
  ce_v1.ksr                 CE version 1: CE order of settings, narrow texts, a period with
                            a fraction, columns 0x0800, colours that the reader replaces
  pc_v7.ksr                 a header naming version 7 of platform PC
  truncated.ksr             pc_v5.ksr cut in the middle of its second record
  command_count_huge.ksr    a command count of 2^31 - 1 in a file of a few hundred bytes
  unit_count_negative.ksr   a negative number of unit pairs
  text_length_huge.ksr      the author text claims 0xFFFFFFF0 code units
  record_count_huge.ksr     a store claiming 2^31 - 1 records followed by one record
  store_count_plus_one.ksr  a store claiming 3 records whose second and third share
                            identifier 2: two records under distinct identifiers
"""

import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "reports")

PC = 1
CE = 2


def u8(v):
    return struct.pack("<B", v)


def i16(v):
    return struct.pack("<h", v)


def u16(v):
    return struct.pack("<H", v)


def i32(v):
    return struct.pack("<i", v)


def u32(v):
    return struct.pack("<I", v)


def f32(v):
    return struct.pack("<f", v)


def f64(v):
    return struct.pack("<d", v)


def text(s):
    """The wide archive string form: FF, FE FF, length prefix, UTF-16LE code units."""
    units = s.encode("utf-16-le")
    n = len(units) // 2
    out = b"\xff" + u16(0xFFFE)
    if n < 0xFF:
        out += u8(n)
    elif n < 0xFFFE:
        out += b"\xff" + u16(n)
    else:
        out += b"\xff" + u16(0xFFFF) + u32(n)
    return out + units


def narrow_text(s):
    """The narrow archive string form: the length prefix, then code-page bytes."""
    data = s.encode("cp1252")
    assert len(data) < 0xFF
    return u8(len(data)) + data


class Great:
    """A decimal value as mantissa and exponent, with the two text-form fields."""

    def __init__(self, mantissa, exponent=0, valid=1, max_digits=8, lowest=-10):
        self.mantissa = mantissa
        self.exponent = exponent
        self.valid = valid
        self.max_digits = max_digits
        self.lowest = lowest

    def value(self):
        return self.mantissa * 10.0 ** self.exponent

    def bytes(self):
        return (f64(self.mantissa) + i32(self.exponent) + u8(self.valid) + i32(self.max_digits)
                + i32(self.lowest))


def great_from_int(n):
    return Great(float(n), 0, 1, 8, 0)


def great_from_real(x):
    """The value as built from a real: mantissa scaled by a power of ten made by repeated
    multiplication, so that the bits match the program's own construction."""
    if x == 0.0:
        return Great(0.0, 0)
    m = abs(x)
    k = 0
    if m < 1.0:
        power = 1.0
        while True:
            power *= 10.0
            k += 1
            if power * m >= 1.0:
                break
        mantissa, exponent = power * m, -k
    elif m >= 10.0:
        power = 1.0
        while True:
            power *= 10.0
            k += 1
            if m / power < 10.0:
                break
        mantissa, exponent = m / power, k
    else:
        mantissa, exponent = m, 0
    return Great(-mantissa if x < 0 else mantissa, exponent)


def settings_time(t):
    """Date-time in the settings form: day, hour, millisecond, minute, month, second, year."""
    year, month, dow, day, hour, minute, second, ms = t
    return b"".join(i16(v) for v in (day, hour, ms, minute, month, second, year))


def memory_time(t):
    """Date-time as held in memory: year, month, day of week, day, hour, minute, second, ms."""
    return b"".join(u16(v) for v in t)


def header(version, platform_name):
    h = "Version=%d;Platform=%s;" % (version, platform_name)
    return h.ljust(100).encode("ascii")


# Two records shared by every fixture. Times are (year, month, day of week, day, hour,
# minute, second, millisecond).
RECORDS = [
    dict(
        recordId=1, name="Core A", comment="first", factor=great_from_int(1),
        offset=great_from_int(0), corrected=Great(1.3, -5), measured=Great(1.25, -5),
        posX=Great(2.0, 0), posY=Great(0.0, 0), depth=Great(5.0, -1), corrRef=Great(0.0, 0),
        sample=Great(1.0, 1), corrKind=1, valid=1, sensor=2, complete=1, measType=1, unit=0,
        time=(2003, 4, 6, 5, 6, 7, 8, 9), groupId=7, displayIndex=0, gridColumn=3,
        gridRow=4, reserved=1, gpsTime=(2003, 4, 6, 5, 6, 7, 0, 0), latitude=52.25,
        longitude=-1.5, gpsData=(11, 12, 13)),
    dict(
        recordId=2, name="Blank", comment=" ", factor=great_from_int(1),
        offset=Great(2.0, -6), corrected=Great(-1.0, -6), measured=Great(-2.0, -6),
        posX=Great(1.0, 0), posY=Great(5.0, 0), depth=Great(1.0, 0), corrRef=Great(0.0, 0),
        sample=Great(0.0, 0), corrKind=0, valid=1, sensor=2, complete=1, measType=1, unit=0,
        time=(2003, 4, 6, 5, 6, 8, 0, 0), groupId=-1, displayIndex=1, gridColumn=0,
        gridRow=0, reserved=0, gpsTime=(0, 0, 0, 0, 0, 0, 0, 0), latitude=51.0,
        longitude=0.25, gpsData=(0, 0, 0)),
]


def record_bytes(r, version, platform):
    out = b"".join(r[k].bytes() for k in ("factor", "offset", "corrected", "measured", "posX",
                                           "posY", "depth", "corrRef", "sample"))
    out += i32(r["corrKind"]) + u8(r["valid"]) + i32(r["sensor"]) + i32(r["complete"])
    out += i32(r["measType"]) + i32(r["unit"])
    out += text(r["name"]) + text(r["comment"]) + settings_time(r["time"]) + i32(r["recordId"])
    if (platform == CE and version >= 3) or (platform == PC and version >= 5):
        out += i32(r["groupId"])
    out += i32(r["displayIndex"]) + i32(r["gridColumn"]) + i32(r["gridRow"]) + u8(r["reserved"])
    if version > 3 or platform == CE:
        out += memory_time(r["gpsTime"]) + f64(r["latitude"]) + f64(r["longitude"])
        out += b"".join(i32(v) for v in r["gpsData"])
    return out


def time_key(t):
    year, month, dow, day, hour, minute, second, ms = t
    return (year, month, day, hour, minute, second, ms)


def sorted_entries(records, key, descending=False):
    """Index order: ascending keys (descending for the position index); among equal keys the
    record inserted later (the higher identifier here) stands first."""
    if descending:
        return sorted(records, key=lambda r: (tuple(-v for v in key(r)), -r["recordId"]))
    return sorted(records, key=lambda r: (key(r), -r["recordId"]))


def index_bytes(records, key, entry, descending=False):
    ordered = sorted_entries(records, key, descending)
    return i32(len(ordered)) + b"".join(entry(r) + i32(r["recordId"]) for r in ordered)


def store_bytes(records, version, platform, sort_key=0x0008, descending=0):
    out = i32(sort_key)
    out += i32(descending) if platform == CE else u8(descending)
    out += i32(len(records))
    out += b"".join(record_bytes(r, version, platform) for r in records)
    out += text("Archived measure database: OK")

    def great_index(field):
        return index_bytes(records, lambda r: (r[field].value(),), lambda r: r[field].bytes())

    out += index_bytes(records, lambda r: (r["name"],), lambda r: text(r["name"]))
    out += index_bytes(records, lambda r: (r["comment"],), lambda r: text(r["comment"]))
    out += index_bytes(records, lambda r: time_key(r["time"]), lambda r: memory_time(r["time"]))
    out += index_bytes(records, lambda r: time_key(r["time"]), lambda r: memory_time(r["time"]))
    out += great_index("measured")
    out += great_index("corrected")
    out += great_index("sample")
    out += great_index("depth")
    out += great_index("offset")
    out += index_bytes(records, lambda r: (r["corrKind"],), lambda r: i32(r["corrKind"]))
    out += index_bytes(records, lambda r: (r["posX"].value(), r["posY"].value()),
                       lambda r: r["posX"].bytes() + r["posY"].bytes(), descending=True)
    out += great_index("posX")
    out += great_index("posY")
    if platform == CE or (platform == PC and version > 3):
        out += index_bytes(records, lambda r: (r["longitude"],),
                           lambda r: great_from_real(r["longitude"]).bytes())
        out += index_bytes(records, lambda r: (r["latitude"],),
                           lambda r: great_from_real(r["latitude"]).bytes())
    by_corrected = sorted(records, key=lambda r: r["corrected"].value())
    out += record_bytes(by_corrected[-1], version, platform)
    out += record_bytes(by_corrected[0], version, platform)
    return out


CREATED = (2003, 4, 6, 5, 6, 0, 0, 500)
MODIFIED = (2004, 1, 4, 2, 3, 4, 5, 6)
COLOURS = (0xFFFFFF, 0x000000, 0x0000FF, 0x00FF00, 0xFF0000)


def pc_file(version, columns=0x0001 | 0x0040, records=RECORDS, store=None):
    """A PC file; version -1 writes no header (and no frequency-dependent setting)."""
    out = header(version, "PC") if version != -1 else b""
    out += u8(1)  # protocolFlag
    out += i32(2) + i32(6) + i32(2)  # cycles, totalMeasurements, command count
    out += f32(1000.0) + i32(1) + i32(100)
    out += f32(2000.0) + i32(2) + i32(200)
    out += text("TQ6 #1 (USB)") + i32(1) + text("A. Author") + text("Core from site 4")
    out += i32(2) + i32(1) + i32(3)  # family, measurement type, sensor index
    out += i32(2) + i32(1) + i32(1) + i32(2) + i32(3)  # units (1, 1), (2, 3)
    out += i32(1) + i32(1) + i32(0) + i32(1)  # correction kind, drift, same value, container
    if version != -1:
        out += i32(1)  # frequencyDependent
    for g in (Great(2.5, 1), Great(1.0, 1), Great(3.0, -6), Great(0.0, 0), Great(2.0, -2),
              Great(1.5, 0), Great(1.0, 0), Great(2.0, 0), Great(0.0, 0), Great(5.0, -1)):
        out += g.bytes()
    out += i32(4) + i32(5) + i32(1) + i32(0) + i32(1) + i32(0)
    out += settings_time(CREATED) + settings_time(MODIFIED)
    out += i32(1)
    out += b"".join(u32(c) for c in COLOURS)
    out += i32(columns)
    out += i32(-4) + i32(3) + i32(1)  # fixed exponent, digits, notation kind
    out += store if store is not None else store_bytes(records, version, PC)
    return out


def ce_file(version):
    out = header(version, "CE")
    out += u8(0)  # protocolFlag
    out += i32(3) + i32(9) + i32(1)  # cycles, totalMeasurements, command count
    out += f32(1500.75) + i32(3) + i32(200)
    out += narrow_text("Handheld title") + narrow_text("Relev\u00e9 1")
    out += i32(3) + i32(4) + i32(77)  # family, sensor index, skipped
    out += i32(2) + i32(1) + i32(1) + i32(0) + i32(1)  # kind, drift, same, freq dep, container
    out += Great(4.0, 0).bytes() + Great(7.0, 0).bytes() + Great(-1.0, -6).bytes()
    out += i32(1) + i32(99)  # autoGrid, skipped
    for g in (Great(5.0, -1), Great(2.5, -1), Great(1.0, 0), Great(2.0, 0)):
        out += g.bytes()
    out += i32(6) + i32(7) + i32(1) + i32(0)  # counts, autoDepthInterruption, autoDepth
    out += Great(1.0, -1).bytes() + Great(2.0, -1).bytes() + Great(3.0, 0).bytes()
    out += i32(0x0001 | 0x0800)  # columns
    out += i32(-3) + i32(2) + i32(2)  # fixed exponent, digits, notation kind
    out += i32(2)  # measurement type
    out += i32(1) + i32(2) + i32(3)  # units: (2, 3)
    out += i32(2)  # graph kind
    out += u32(0x123456) + u32(0x00FF00) + u32(0x0000AA) + u32(0xBB0000)
    out += settings_time(CREATED) + settings_time(MODIFIED)
    out += store_bytes(RECORDS, version, CE, sort_key=0x0001, descending=1)
    return out


def write(name, data):
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)


def main():
    os.makedirs(OUT, exist_ok=True)
    write("headerless.ksr", pc_file(-1, columns=0x0001 | 0x0400))
    write("pc_v2.ksr", pc_file(2, columns=0x0001 | 0x0400))
    write("pc_v3.ksr", pc_file(3))
    write("pc_v4.ksr", pc_file(4))
    v5 = pc_file(5)
    write("pc_v5.ksr", v5)
    write("ce_v1.ksr", ce_file(1))
    write("pc_v7.ksr", header(7, "PC") + u8(1) + i32(2) + i32(6) + b"\x00" * 40)

    first_record = len(v5) - len(store_bytes(RECORDS, 5, PC)) + 4 + 1 + 4
    second_record = first_record + len(record_bytes(RECORDS[0], 5, PC))
    write("truncated.ksr", v5[:second_record + 30])

    write("command_count_huge.ksr",
          header(5, "PC") + u8(1) + i32(2) + i32(6) + i32(0x7FFFFFFF) + b"\x00" * 200)
    prefix = header(5, "PC") + u8(1) + i32(1) + i32(1) + i32(0)
    prefix += text("") + i32(-1) + text("") + text("") + i32(1) + i32(1) + i32(0)
    write("unit_count_negative.ksr", prefix + i32(-5) + b"\x00" * 200)
    write("text_length_huge.ksr",
          header(5, "PC") + u8(1) + i32(1) + i32(1) + i32(0) + text("") + i32(-1)
          + b"\xff" + u16(0xFFFE) + b"\xff" + u16(0xFFFF) + u32(0xFFFFFFF0) + b"A\x00" * 50)

    huge_store = (i32(0x0008) + u8(0) + i32(0x7FFFFFFF) + record_bytes(RECORDS[0], 5, PC))
    write("record_count_huge.ksr", pc_file(5, store=huge_store))

    duplicate = dict(RECORDS[1], name="Blank again")
    plus_one = (i32(0x0008) + u8(0) + i32(3)
                + b"".join(record_bytes(r, 5, PC) for r in (RECORDS[0], RECORDS[1], duplicate))
                + text("Archived measure database: OK"))
    write("store_count_plus_one.ksr", pc_file(5, store=plus_one))


if __name__ == "__main__":
    main()
