"""What an image holds and what the program shows and saves of it, worked out
here from the image format alone, so that the end-to-end tests need not trust
the program's output: the records of an image file, the drive tables of its
DataStore and what an answer changes in them, the sample image's drives, and
the texts of a run."""

import re
from dataclasses import dataclass

# The image file: a header, then records back to back.
HEADER_SIZE = 512
DATA_STORE_SIZE = 65536
DATE_SIZE = 18  # the DateText bytes, which the S4 record carries
VERSION_SIZE = 8  # the VersionText bytes, which the S5 record carries

# The drive tables in the DataStore.
DRIVE_TABLE = 1716  # offset of drive entry 0; 10 bytes per entry
DRIVE_NAMES = 37690  # offset of name slot 0; 16 bytes per slot
MENU_TEXTS = ((43945, 22), (43973, 19), (43998, 27), (44031, 29),
              (44066, 29), (44101, 19), (44126, 32), (44164, 28))  # (offset, length)
# Where each number of the entry dialogue lies in a drive entry: heads is one
# byte, the others are 16 bits, high byte first.
FIELD_OFFSETS = {"cylinders": 0, "rwc": 2, "wpc": 4, "heads": 8}
NUMBER_FIELDS = ("cylinders", "rwc", "wpc", "heads")  # in the dialogue's order

# Generator options for images of a chosen shape.
# The largest image that the program holds: 65,536 data bytes in records of
# 252 and a trailer of 300 bytes, 135,054 bytes in all, more than a pipe's
# buffer of 64 KiB.
LARGEST = ("--data-bytes", "65536", "--record-size", "252", "--trailer-bytes", "300")
# 256 data bytes in four records of 64: a file that a pipe's buffer holds.
FOUR_RECORDS = ("--data-bytes", "256", "--record-size", "64")
# 8,192 data bytes: an image shorter than the generator's default one.
EIGHT_KIB = ("--data-bytes", "8192")

SAMPLE_DATE = b"12/03/91 14:07:55 "
SAMPLE_VERSION = b"V2.31.07"
# The drive types of sample images made with sample_options(): (name, cylinders,
# rwc, wpc, ?1, ?2, heads, ?3), as drives_in gives them.
SAMPLE_DRIVES = (
    (b"Orbis 20", 612, 306, 306, 0x05, 0x00, 4, 0xAB),
    (b"Brevik 55", 754, 377, 377, 0x06, 0x00, 7, 0x8E),
    (b"Talon HX-40", 820, 65535, 410, 0x05, 0x01, 6, 0x3C),
    (b"Vantor 70R", 1024, 65535, 512, 0x05, 0x02, 8, 0xC4),
    (b"Castellan 140", 1224, 65535, 65535, 0x08, 0x03, 15, 0xF0),
    (b"Quessa Q12", 306, 128, 128, 0x05, 0x00, 4, 0x11),
    (b"Nordel ND-110", 1160, 580, 580, 0x05, 0x04, 9, 0x27),
    (b"Mirel 3100", 977, 488, 488, 0x07, 0x00, 5, 0x5A),
    (b"Pellham PX-3000", 1400, 65535, 700, 0x0A, 0x05, 16, 0xD2),
)


def sample_options(drives=SAMPLE_DRIVES, date=SAMPLE_DATE, version=SAMPLE_VERSION):
    """Generator options that give an image exactly these drives and texts."""
    options = ["--date-text", date.decode(), "--version-text", version.decode()]
    for i, (name, cyl, rwc, wpc, o1, o2, heads, o3) in enumerate(drives):
        options += ["--name", "%d=%s" % (i, name.decode()),
                    "--drive", "%d=%d,%d,%d,%d,%d,%d,%d" % (i, cyl, rwc, wpc, heads, o1, o2, o3)]
    return options


# Records.

def s2_record(address, data, checksum_error=0):
    """One S2 record text, upper-case hex; checksum_error is added to the
    right checksum. 252 data bytes give the count 00."""
    count = (len(data) + 4) % 256
    body = bytes([address >> 16 & 255, address >> 8 & 255, address & 255]) + bytes(data)
    checksum = (255 - (count + sum(body)) % 256 + checksum_error) % 256
    return b"S2%02X" % count + body.hex().upper().encode() + b"%02X" % checksum


def s4_record(text):
    """An S4 record (the date); 256 characters give the count 00."""
    return b"S4%02X" % (len(text) % 256) + text


def s5_record(text):
    """An S5 record (the version); 256 characters give the count 00."""
    return b"S5%02X" % (len(text) % 256) + text


@dataclass
class Image:
    header: bytes
    date: bytearray  # all 18 DateText bytes
    version: bytearray  # all 8 VersionText bytes
    records: list  # (address, data bytes) of each S2 record, in file order
    store: bytearray  # the 65,536-byte DataStore: S2 data in file order, 0 beyond
    trailer: bytes  # the S8 record and every byte after it, or b""
    bad_checksums: int  # S2 records whose checksum does not match

    def data_size(self):
        """The number of DataStore bytes that the S2 records fill."""
        return sum(len(data) for _, data in self.records)


def _hex_bytes(data, pos, count):
    """count bytes written as upper-case hex digits at pos."""
    digits = data[pos:pos + 2 * count]
    if len(digits) != 2 * count or not re.fullmatch(rb"[0-9A-F]*", digits):
        raise ValueError("no %d upper-case hex bytes at %d: %r" % (count, pos, digits))
    return bytes.fromhex(digits.decode())


def decode_image(data, other_records=False):
    """Decodes an image file: the header, then records back to back up to the
    end, an S8 record or a byte other than "S". Raises ValueError for what a
    well-formed image cannot hold (lower-case hex, a file that ends inside a
    record, other record types). With other_records, a record of another type
    is passed over after its four head characters, as loading does."""
    if len(data) <= HEADER_SIZE:
        raise ValueError("no record after the header")
    image = Image(data[:HEADER_SIZE], bytearray(DATE_SIZE), bytearray(VERSION_SIZE), [],
                  bytearray(DATA_STORE_SIZE), b"", 0)
    fill = 0
    pos = HEADER_SIZE
    while pos < len(data) and data[pos] == ord("S"):
        kind = data[pos + 1:pos + 2]
        count = _hex_bytes(data, pos + 2, 1)[0]
        pos += 4
        if kind == b"2":
            # Counts 1 to 4 carry no data bytes, and the count 00 carries 252.
            last = (count - 1) % 256
            n = last - 3 if last >= 4 else 0
            values = _hex_bytes(data, pos, n + 4)
            if values[-1] != 255 - (count + sum(values[:-1])) % 256:
                image.bad_checksums += 1
            if fill + n > len(image.store):
                raise ValueError("more data than the DataStore holds")
            image.records.append((values[0] << 16 | values[1] << 8 | values[2], values[3:-1]))
            image.store[fill:fill + n] = values[3:-1]
            fill += n
            pos += 2 * (n + 4)
        elif kind in (b"4", b"5"):
            n = count or 256
            if pos + n > len(data):
                raise ValueError("the file ends inside an S%s record" % kind.decode())
            field = image.date if kind == b"4" else image.version
            kept = min(n, len(field))
            field[:kept] = data[pos:pos + kept]
            pos += n
        elif kind == b"8":
            image.trailer = data[pos - 4:]
            break
        elif not other_records:
            raise ValueError("a record of type %r at %d" % (kind, pos - 4))
    return image


def record_places(data):
    """Where each record of an image file begins: (offset, type byte, length
    in the file) for every record up to the end, an S8 record (whose length
    runs to the end of the file) or a byte other than "S", as loading finds
    them; a record of another type is its four head characters."""
    places = []
    pos = HEADER_SIZE
    while pos < len(data) and data[pos] == ord("S"):
        kind = data[pos + 1]
        count = _hex_bytes(data, pos + 2, 1)[0]
        if kind == ord("2"):
            last = (count - 1) % 256
            length = 4 + 2 * ((last - 3 if last >= 4 else 0) + 4)
        elif kind in (ord("4"), ord("5")):
            length = 4 + (count or 256)
        elif kind == ord("8"):
            length = len(data) - pos
        else:
            length = 4
        places.append((pos, kind, length))
        pos += length
    return places


def s2_places(data):
    """The offsets of the S2 records of an image file, the first numbered 1."""
    return [pos for pos, kind, _ in record_places(data) if kind == ord("2")]


def encode_image(image):
    """The file that a save of image writes, byte for byte: the header, S4
    and S5 with all their bytes, each S2 record at its address with as many
    bytes of the DataStore as it held, taken in file order, with a fresh
    checksum, and the trailer."""
    out = [image.header, s4_record(bytes(image.date)), s5_record(bytes(image.version))]
    at = 0
    for address, data in image.records:
        out.append(s2_record(address, image.store[at:at + len(data)]))
        at += len(data)
    out.append(image.trailer)
    return b"".join(out)


# The drive tables.

def name_place(i, position=0):
    """The DataStore offset of a byte of name slot i."""
    return DRIVE_NAMES + 16 * i + position


def menu_place(i, position=0):
    """The DataStore offset of a byte of menu text i."""
    return MENU_TEXTS[i][0] + position


def with_store_bytes(data, changes):
    """The image file data with DataStore bytes changed ({offset: byte}) where
    its records hold them, each record with a right checksum."""
    image = decode_image(data)
    for offset, byte in changes.items():
        image.store[offset] = byte
    return encode_image(image)


def drives_in(store):
    """The nine drive entries of a DataStore as (name, cylinders, rwc, wpc, ?1,
    ?2, heads, ?3); the name is the slot's bytes up to its first NUL."""
    drives = []
    for i in range(9):
        e = store[DRIVE_TABLE + 10 * i:DRIVE_TABLE + 10 * i + 10]
        slot = bytes(store[DRIVE_NAMES + 16 * i:DRIVE_NAMES + 16 * i + 16])
        drives.append((slot.split(b"\0")[0], e[0] << 8 | e[1], e[2] << 8 | e[3], e[4] << 8 | e[5],
                       e[6], e[7], e[8], e[9]))
    return drives


def store_name(store, i, name):
    """Stores name in the first 15 bytes of entry i's slot, padded with
    spaces; the slot's last byte stays."""
    slot = DRIVE_NAMES + 16 * i
    store[slot:slot + 15] = name.ljust(15, b" ")


def store_menu(store, i, text):
    """Stores text as entry i's whole menu text, padded with spaces."""
    offset, length = MENU_TEXTS[i]
    store[offset:offset + length] = text.ljust(length, b" ")


def store_field(store, i, field, value):
    """Stores value in a number field of entry i, as it stands: two bytes
    big-endian, one for heads."""
    at = DRIVE_TABLE + 10 * i + FIELD_OFFSETS[field]
    if field == "heads":
        store[at] = value
    else:
        store[at:at + 2] = value.to_bytes(2, "big")


def rename_entry(store, i, answer):
    """A name answer for entry i: the first 15 bytes of the slot and the
    whole menu text, each padded with spaces; an empty answer keeps both."""
    if not answer:
        return
    store_name(store, i, answer[:15])
    store_menu(store, i, answer[:15])


def set_field(store, i, field, n):
    """A number answer n for a field of entry i: its low 16 bits, 0 keeping
    the field; heads takes the low 8 bits of those."""
    v = n % 65536
    if v != 0:
        store_field(store, i, field, v % 256 if field == "heads" else v)


def field_value(store, i, field):
    """The value of a field of entry i."""
    at = DRIVE_TABLE + 10 * i + FIELD_OFFSETS[field]
    return store[at] if field == "heads" else store[at] << 8 | store[at + 1]


# The texts of a run.

RULE = b"-" * 79 + b"\n"
PROMPT = b"Enter Number to change or (S)ave, (Q)uit: "


def listing(drives):
    """The drive listing of nine drive entries: nine rows and an empty line."""
    return b"".join(
        b"%d: %s Cyl:%5d rwc:%5d wpc:%5d ?1:0x%02X ?2:0x%02X hds:%2d ?3:0x%02X\n"
        % (i, name, cyl, rwc, wpc, o1, o2, heads, o3)
        for i, (name, cyl, rwc, wpc, o1, o2, heads, o3) in enumerate(drives)) + b"\n"


def start_lines(name, date=b"", version=b"", messages=()):
    """What a successful load shows before the listing: "Reading " and the
    name (continued by the load's messages), the date and version lines and
    the rule. date and version are the texts as shown."""
    return (b"Reading " + name + b"".join(m + b"\n" for m in messages) + b"\n"
            + b'Karvo Date: "' + date + b'"\n' + b'Karvo Version: "' + version + b'"\n' + RULE)


def output_name(name):
    """The name that a save of the image loaded as name writes: name itself
    when its last part (after the last "/") holds ".new", otherwise name with
    ".new" added. A name too long to take ".new" whole is refused instead."""
    return name if ".new" in name.rsplit("/", 1)[-1] else name + ".new"


def in_place(name):
    """The options that make --set save the image loaded as name where the
    dialogue would: over itself (-i) when the dialogue's output name is the
    name itself, none otherwise (both then append ".new")."""
    return ["-i"] if output_name(name) == name else []
