#!/usr/bin/python3
"""The PE reader against an independent reading of real PE files.

For every .dll and .exe of the Wine and MinGW packages on this machine, and
for damaged variants of a few of them, asks pe_corpus_reader (our CPEFile,
FindExportRva, ReadMappedBytes and the entry relocations) for every named
export's RVA and five entry bytes, unrelocated and relocated to a base below
and one above the ImageBase (above 4 GB for PE32+), and compares them with a
reading done here: headers, sections, exports and relocation entries as
Debian's pefile parses them, mapped by the loader's rules (zeros past a
section's raw data) and relocated by the PE format's rules.

Where this reading and pefile's own helpers disagree (pefile reads on past a
section's raw data; its relocate_image adds HIGH and HIGHADJ differently)
the script counts and names the cases; they are pefile's, not failures.

Exit code 0 when our reader and this reading agree on every export.
"""
import argparse
import os
import struct
import subprocess
import sys
import tempfile
import time

import pefile

FOLDERS = [
    "/usr/lib/x86_64-linux-gnu/wine",
    "/usr/lib/i386-linux-gnu/wine",
    "/usr/i686-w64-mingw32",
    "/usr/x86_64-w64-mingw32",
]
ENTRY_BYTES = 5
LEAD = 7                 # a relocated word may begin this far before the span
UNKNOWN_REACH = 16       # how far before the span a word of an unknown type may begin
RAW_POINTER_UNIT = 512
LARGEST_FILE_ALIGNMENT = 0x10000
WORD_BYTES = {1: 2, 2: 2, 3: 4, 4: 2, 10: 8}
MASK32 = 0xFFFFFFFF
# What the corpus shows of pefile's own reading, counted (not failures).
NOTES = ["pefile gives another RVA", "pefile parses other relocation entries", "entry bytes past raw data",
         "entry bytes past raw data where the file goes on with other bytes",
         "entry bytes pefile's relocate_image moves otherwise"]
MASK64 = 0xFFFFFFFFFFFFFFFF


def corpus_files():
    seen, files = set(), []
    for folder in FOLDERS:
        for root, _, names in os.walk(folder):
            for name in names:
                path = os.path.join(root, name)
                if not name.lower().endswith((".dll", ".exe")) or not os.path.isfile(path):
                    continue
                real = os.path.realpath(path)
                if real not in seen:
                    seen.add(real)
                    files.append(path)
    return sorted(files)


def round_up(value, unit):
    return (value + unit - 1) // unit * unit


class LoaderView:
    """The bytes of a file as the loader maps them, section by section."""

    def __init__(self, pe, data):
        self.data = data
        self.sections = [(s.VirtualAddress, s.Misc_VirtualSize, s.PointerToRawData, s.SizeOfRawData)
                         for s in pe.sections]
        alignment = pe.OPTIONAL_HEADER.FileAlignment
        power = alignment and not alignment & (alignment - 1) and alignment <= LARGEST_FILE_ALIGNMENT
        self.alignment = alignment if power else LARGEST_FILE_ALIGNMENT

    def _file(self, offset, count):
        return self.data[offset:offset + count] if offset + count <= len(self.data) else None

    def section_of(self, rva):
        for index, (va, vs, _, _) in enumerate(self.sections):
            if va <= rva < va + vs:
                return index
        return None

    def read(self, rva, count):
        """bytes, or None when any byte is unmapped, ambiguous or unreadable."""
        if rva + count > 1 << 32:
            return None
        if not self.sections:
            return None if count else b""
        first_va, _, first_raw, _ = self.sections[0]
        out = bytearray()
        at, end = rva, rva + count
        while at < end:
            if at < min(first_va, first_raw):
                run = min(first_va, first_raw, end) - at
                piece = self._file(at, run)
            else:
                index = self.section_of(at)
                if index is None:
                    return None
                va, vs, pointer, raw = self.sections[index]
                stop = min(va + vs, end)
                for earlier in self.sections[:index]:
                    if at < earlier[0] < stop:
                        stop = earlier[0]
                delta = at - va
                if delta < raw:
                    if pointer % RAW_POINTER_UNIT:
                        return None
                    run = min(raw - delta, stop - at)
                    piece = self._file(pointer + delta, run) if pointer + delta <= MASK32 else None
                elif delta < round_up(raw, self.alignment):
                    return None
                else:
                    run = stop - at
                    piece = bytes(run)
            if piece is None:
                return None
            out += piece
            at += run
        return bytes(out)

    def past_raw_data(self, rva, count):
        """True when the span reaches past its section's raw data."""
        index = self.section_of(rva)
        if index is None:
            return False
        va, _, _, raw = self.sections[index]
        return rva + count > va + raw


def directory(pe, index):
    entries = pe.OPTIONAL_HEADER.DATA_DIRECTORY
    if index >= len(entries):
        return 0, 0
    return entries[index].VirtualAddress, entries[index].Size


def export_rvas(pe, view):
    """name -> RVA of the first export of that name; forwarded ones absent."""
    rva, size = directory(pe, 0)
    if rva == 0 or size < 40 or size > len(view.data):
        return {}
    block = view.read(rva, size)
    if block is None:
        return {}

    def at(address, count):
        offset = address - rva
        return block[offset:offset + count] if 0 <= offset and offset + count <= size else None

    def dword(address):
        piece = at(address, 4)
        return None if piece is None else struct.unpack("<I", piece)[0]

    fields = [dword(rva + k) for k in (20, 24, 28, 32, 36)]
    if None in fields:
        return {}
    functions_count, names_count, functions, names, ordinals = fields
    found = {}
    for index in range(names_count):
        name_rva = dword(names + 4 * index)
        if name_rva is None:
            break  # a table that runs out of the directory ends the search
        if name_rva < rva or name_rva - rva >= size:
            continue
        offset = name_rva - rva
        end = block.find(b"\0", offset)
        if end < 0:
            continue
        name = block[offset:end]
        if name in found:
            continue
        piece = at(ordinals + 2 * index, 2)
        ordinal = None if piece is None else struct.unpack("<H", piece)[0]
        function = None if ordinal is None or ordinal >= functions_count else dword(functions + 4 * ordinal)
        if function is None or function == 0 or rva <= function < rva + size:
            found[name] = None  # found but unusable: the search for this name ends here
        else:
            found[name] = function
    return found


def relocation_entries(pe, view):
    """[(rva, type, parameter)] in the loader's order; None when the table cannot be walked."""
    rva, size = directory(pe, 5)
    if rva == 0 or size == 0:
        return []
    if size > len(view.data):
        return None
    table = view.read(rva, size)
    if table is None:
        return None
    entries, block = [], 0
    while block < size:
        if size - block < 8:
            return None
        page, block_size = struct.unpack_from("<II", table, block)
        if block_size < 8 or block_size % 2 or block_size > size - block:
            return None
        end, at = block + block_size, block + 8
        while at < end:
            value = struct.unpack_from("<H", table, at)[0]
            kind, parameter = value >> 12, None
            if kind == 4:
                if end - at < 4:
                    return None
                at += 2
                parameter = struct.unpack_from("<H", table, at)[0]
            if kind:
                entries.append(((page + (value & 0xFFF)) & MASK32, kind, parameter))
            at += 2
        block = end
    return entries


def by_page(entries):
    pages = {}
    for order, entry in enumerate(entries):
        pages.setdefault(entry[0] >> 12, []).append((order, entry))
    return pages


def relocated(view, pages, entry_rva, entry, delta):
    """The five bytes as the loader leaves them; 'R' when that cannot be told."""
    if delta == 0:
        return entry.hex()
    if pages is None:
        return "R"
    near = []
    for page in range(max(entry_rva - UNKNOWN_REACH, 0) >> 12, ((entry_rva + ENTRY_BYTES) >> 12) + 1):
        near += pages.get(page, [])
    near.sort()
    area = {entry_rva + k: entry[k] for k in range(ENTRY_BYTES)}
    words = []
    for _, (word, kind, parameter) in near:
        width = WORD_BYTES.get(kind)
        if width is None:
            if word + UNKNOWN_REACH > entry_rva and word < entry_rva + ENTRY_BYTES:
                return "R"
            continue
        if word + width > entry_rva and word < entry_rva + ENTRY_BYTES:
            words.append((word, kind, parameter, width))
    for word, _, _, width in words:
        for address in range(word, word + width):
            if address not in area:
                piece = view.read(address, 1)
                if piece is None:
                    return "R"
                area[address] = piece[0]
    for word, kind, parameter, width in words:
        value = int.from_bytes(bytes(area[word + k] for k in range(width)), "little")
        if kind == 1:
            value += delta >> 16
        elif kind == 2:
            value += delta
        elif kind == 4:
            low = parameter - 0x10000 if parameter & 0x8000 else parameter
            value = ((((value << 16) + low) & MASK32) + (delta & MASK32) + 0x8000) >> 16
        else:
            value += delta
        value &= (1 << (8 * width)) - 1
        for k in range(width):
            area[word + k] = value >> (8 * k) & 0xFF
    return bytes(area[entry_rva + k] for k in range(ENTRY_BYTES)).hex()


def bases_for(pe):
    image_base = pe.OPTIONAL_HEADER.ImageBase
    if pe.OPTIONAL_HEADER.Magic == 0x20B:
        below = image_base - 0x2A30000 if image_base > 0x2A30000 else image_base // 2 & ~0xFFFF
        return [below, image_base + 0x123450000]
    below = image_base - 0x2A30000 if image_base > 0x2A30000 else image_base // 2 & ~0xFFFF
    above = image_base + 0x3450000 if image_base + 0x3450000 < 1 << 32 else (image_base + 0x10000000) & MASK32
    return [below, above]


class Expected:
    """What the hook check should take from one file, read here."""

    def __init__(self, path, data, notes, relocate_notes=None):
        self.path, self.names, self.lines, self.opened = path, [], [], True
        try:
            pe = pefile.PE(data=data, fast_load=True)
        except pefile.PEFormatError:
            self.opened = False
            return
        if pe.OPTIONAL_HEADER.Magic not in (0x10B, 0x20B):
            self.opened = False
            return
        pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_EXPORT"],
                                               pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_BASERELOC"]])
        view = LoaderView(pe, data)
        self.bases = bases_for(pe)
        image_base = pe.OPTIONAL_HEADER.ImageBase
        symbols = getattr(pe, "DIRECTORY_ENTRY_EXPORT", None)
        symbols = symbols.symbols if symbols else []
        names, seen = [], set()
        for symbol in symbols:
            if symbol.name and symbol.name not in seen:
                seen.add(symbol.name)
                names.append(symbol.name)
        rvas = export_rvas(pe, view)
        entries = relocation_entries(pe, view)
        pages = None if entries is None else by_page(entries)
        if notes is not None:
            theirs = [(e.rva & MASK32, e.type) for block in getattr(pe, "DIRECTORY_ENTRY_BASERELOC", [])
                      for e in block.entries if e.type]
            if entries is None or theirs != [(e[0], e[1]) for e in entries]:
                notes["pefile parses other relocation entries"].append(
                    "%s: pefile %d entries, here %s" % (path, len(theirs), "none" if entries is None else len(entries)))
        self.names = names
        pefile_first = {}
        for symbol in symbols:
            if symbol.name and symbol.name not in pefile_first:
                pefile_first[symbol.name] = None if symbol.forwarder else symbol.address
        for name in names:
            rva = rvas.get(name)
            if notes is not None and rva != (pefile_first.get(name) or None):
                notes["pefile gives another RVA"].append(
                    "%s: %s: pefile %r, here %r" % (path, name.decode(errors="replace"), pefile_first.get(name), rva))
            if rva is None:
                self.lines.append("-")
                continue
            entry = view.read(rva, ENTRY_BYTES)
            if entry is None:
                self.lines.append("%x" % rva + " -" * len(self.bases))
                continue
            if notes is not None and view.past_raw_data(rva, ENTRY_BYTES):
                # What reading on in the file gives there, as a reader without the zero fill does.
                section = view.sections[view.section_of(rva)]
                offset = section[2] + rva - section[0]
                theirs = data[offset:offset + ENTRY_BYTES]
                line = "%s: %s at %x: mapped %s, the file goes on with %s, pefile's get_data gives [%s]" % (
                    path, name.decode(errors="replace"), rva, entry.hex(), theirs.hex(),
                    pe.get_data(rva, ENTRY_BYTES).hex())
                notes["entry bytes past raw data"].append(line)
                if theirs != entry:
                    notes["entry bytes past raw data where the file goes on with other bytes"].append(line)
            fields = [relocated(view, pages, rva, entry, (base - image_base) & MASK64) for base in self.bases]
            self.lines.append("%x %s" % (rva, " ".join(fields)))
            if relocate_notes is not None and fields[1] not in ("R", "-"):
                theirs = pefile_relocated(data, self.bases[1])
                moved = theirs.get_data(rva, ENTRY_BYTES).hex() if theirs else "(relocate_image failed)"
                if moved != fields[1]:
                    kinds = sorted({k for _, (w, k, _) in (pages.get(rva >> 12, []) + pages.get((rva + 4) >> 12, []))
                                    if w + WORD_BYTES.get(k, 0) > rva and w < rva + ENTRY_BYTES})
                    relocate_notes["entry bytes pefile's relocate_image moves otherwise"].append(
                        "%s: %s at %x, words of types %s: here %s, pefile %s" % (
                            path, name.decode(errors="replace"), rva, kinds, fields[1], moved))


_relocated_images = {}


def pefile_relocated(data, base):
    """pefile's own relocation of the whole image to `base`, once per file."""
    key = (hash(data), base)
    if key not in _relocated_images:
        _relocated_images.clear()
        pe = pefile.PE(data=data)
        try:
            pe.relocate_image(base)
        except TypeError:  # a word it cannot read, such as one in the zeros past raw data
            pe = None
        _relocated_images[key] = pe
    return _relocated_images[key]


def damaged_variants(path, data, folder):
    """(label, bytes) of damaged copies of one file."""
    pe = pefile.PE(data=data, fast_load=True)
    pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_EXPORT"]])
    optional = pe.DOS_HEADER.e_lfanew + 24
    table = optional + pe.FILE_HEADER.SizeOfOptionalHeader
    variants = []
    exports = [s.address for s in pe.DIRECTORY_ENTRY_EXPORT.symbols if s.name and not s.forwarder]
    middle = sorted(exports)[len(exports) // 2]
    for index, section in enumerate(pe.sections):
        if section.VirtualAddress <= middle < section.VirtualAddress + section.Misc_VirtualSize:
            cut = bytearray(data)
            alignment = pe.OPTIONAL_HEADER.FileAlignment
            raw = (middle - section.VirtualAddress) // alignment * alignment
            struct.pack_into("<I", cut, table + 40 * index + 16, raw)
            variants.append(("raw data cut before the middle export", bytes(cut)))
            file_end = section.PointerToRawData + (middle - section.VirtualAddress) + 2
            variants.append(("file cut inside the middle export", data[:file_end]))
    rva, size = directory(pe, 5)
    offset = pe.get_offset_from_rva(rva)
    first_size = struct.unpack_from("<I", data, offset + 4)[0]

    def with_size(at, value):
        damaged = bytearray(data)
        struct.pack_into("<I", damaged, at + 4, value)
        return bytes(damaged)

    variants.append(("a block size past the table", with_size(offset, size + 8)))
    variants.append(("a block size of 4", with_size(offset + first_size, 4) if first_size < size else
                     with_size(offset, 4)))
    variants.append(("an odd block size", with_size(offset, first_size + 1)))
    variants.append(("a block size four bytes short", with_size(offset, first_size - 4)))
    # Every fourth entry turned into HIGH, LOW, HIGHADJ (the next entry its
    # parameter) or a type not applied, in turn.
    typed, block, count = bytearray(data), 0, 0
    while block + 8 <= size:
        block_size = struct.unpack_from("<I", data, offset + block + 4)[0]
        if block_size < 8:
            break
        for at in range(block + 8, min(block + block_size, size) - 1, 2):
            value = struct.unpack_from("<H", data, offset + at)[0]
            if value >> 12 and count % 4 == 0:
                kind = (1, 2, 4, 5)[count // 4 % 4]
                struct.pack_into("<H", typed, offset + at, kind << 12 | value & 0xFFF)
            count += 1
        block += block_size
    variants.append(("HIGH, LOW, HIGHADJ and an unknown type", bytes(typed)))
    variants.append(("HIGH, LOW, HIGHADJ and an unknown type at the entries",
                     with_entry_relocations(data, offset, size, table, pe, sorted(set(exports)))))
    written = []
    for number, (label, damaged) in enumerate(variants):
        name = os.path.join(folder, "%d_%d_%s" % (len(os.listdir(folder)), number, os.path.basename(path)))
        with open(name, "wb") as out:
            out.write(damaged)
        written.append((label, name))
    return written


# (type, offset from the entry) of the words written at the exports' entries, in turn.
ENTRY_WORDS = [(1, 0), (2, 1), (4, -1), (3, -3), (10, -7), (5, 2), (1, 4), (4, 3), (2, -1), (10, 2)]


def with_entry_relocations(data, offset, size, table, pe, entries):
    """A copy whose relocation table names words of every type at the exports' entries."""
    pages, count = {}, 0
    for entry in entries:
        kind, at = ENTRY_WORDS[count % len(ENTRY_WORDS)]
        word = entry + at
        slots = [kind << 12 | word & 0xFFF]
        if kind == 4:
            slots.append(0x8123 if count % 20 < 10 else 0x7FF0)  # the low half, negative or not
        pages.setdefault(word >> 12, []).extend(slots)
        count += 1
    written = bytearray()
    for page in sorted(pages):
        slots = pages[page] + ([0] if len(pages[page]) % 2 else [])
        block = struct.pack("<II", page << 12, 8 + 2 * len(slots)) + struct.pack("<%dH" % len(slots), *slots)
        if len(written) + len(block) > size:
            break
        written += block
    damaged = bytearray(data)
    damaged[offset:offset + len(written)] = written
    directories = table - 8 * pe.OPTIONAL_HEADER.NumberOfRvaAndSizes
    struct.pack_into("<I", damaged, directories + 5 * 8 + 4, len(written))
    return bytes(damaged)


def suitable_for_damage(path, data):
    try:
        pe = pefile.PE(data=data, fast_load=True)
        pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_EXPORT"]])
    except pefile.PEFormatError:
        return False
    rva, size = directory(pe, 5)
    exports = getattr(pe, "DIRECTORY_ENTRY_EXPORT", None)
    return bool(rva and size >= 64 and exports and len(exports.symbols) >= 20)


def ask(reader, requests):
    """Runs the reader once over every (path, bases, names); its answers per file."""
    lines = []
    for path, bases, names in requests:
        lines.append("file %s %s" % (path.encode().hex(), " ".join("%x" % b for b in bases)))
        lines += ["name " + name.hex() for name in names]
        lines.append("end")
    out = subprocess.run([reader], input="\n".join(lines) + "\n", capture_output=True, text=True, check=True).stdout
    answers, current = [], []
    for line in out.splitlines():
        if line == "done":
            answers.append(current)
            current = []
        else:
            current.append(line)
    return answers


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--reader", required=True, help="the pe_corpus_reader program")
    parser.add_argument("--every", type=int, default=1, help="take every n-th file only")
    parser.add_argument("--damaged", type=int, default=6, help="how many files get damaged variants")
    parser.add_argument("--show", type=int, default=10, help="cases shown of each kind")
    args = parser.parse_args()
    started = time.time()

    files = corpus_files()[::args.every]
    if not files:
        print("no PE files in " + ", ".join(FOLDERS))
        return 1
    notes = {key: [] for key in NOTES}
    cases = []
    with tempfile.TemporaryDirectory() as folder:
        damage = {0x10B: [], 0x20B: []}
        for path in files:
            with open(path, "rb") as f:
                data = f.read()
            cases.append((path, "", Expected(path, data, notes)))
            if len(damage[0x10B]) + len(damage[0x20B]) < args.damaged and suitable_for_damage(path, data):
                magic = pefile.PE(data=data, fast_load=True).OPTIONAL_HEADER.Magic
                if len(damage.get(magic, [None] * args.damaged)) < (args.damaged + 1) // 2:
                    damage[magic].append((path, data))
        for path, data in damage[0x10B] + damage[0x20B]:
            for label, name in damaged_variants(path, data, folder):
                with open(name, "rb") as f:
                    typed = label.endswith("at the entries")
                    cases.append((name, label + " of " + path, Expected(name, f.read(), None, notes if typed else None)))

        requests = [(path, expected.bases, expected.names) for path, _, expected in cases if expected.opened]
        answers = iter(ask(args.reader, requests))
        disagreements, exports, unopened = [], 0, 0
        for path, label, expected in cases:
            if not expected.opened:
                unopened += 1
                continue
            got = next(answers)
            if got == ["unopened"]:
                disagreements.append("%s%s: not opened by the reader" % (path, " (" + label + ")" if label else ""))
                continue
            for name, ours, theirs in zip(expected.names, got, expected.lines):
                exports += 1
                if ours != theirs:
                    disagreements.append("%s%s: %s: reader [%s], expected [%s]" % (
                        path, " (" + label + ")" if label else "", name.decode(errors="replace"), ours, theirs))

    variants = sum(1 for _, label, _ in cases if label)
    print("%d files (%d damaged variants), %d not PE images, %d named exports compared, %.1f s"
          % (len(cases), variants, unopened, exports, time.time() - started))
    for key in NOTES:
        print("%d %s" % (len(notes[key]), key) + (":" if notes[key] and args.show else ""))
        for note in notes[key][:args.show]:
            print("  " + note)
    print("%d disagreements with the reader:" % len(disagreements))
    for line in disagreements[:args.show]:
        print("  " + line)
    return 1 if disagreements else 0


if __name__ == "__main__":
    sys.exit(main())
