#!/usr/bin/env python3
"""Prints the messages of a KarvelonRemover Debug.log as UTF-8, in order.

The same reader as ReadDebugLog.exe, for the machine the logs are collected
on (Python 3, standard library only): the same output byte for byte, the
same exit codes (0 read, 1 unreadable or damaged file, 2 bad arguments or
the wrong key).

  read-debug-log.py DEBUG_LOG [--config CONFIGURATION_INI | --key HEX]
  read-debug-log.py --version

--config takes the key the tool takes from that file ([options]
DebugLogKey when it is exactly 256 hexadecimal digits, else the built-in
key); --key takes 256 hexadecimal digits; with neither, the built-in key.
The key is checked on the first messages: with the wrong one nothing is
printed.
"""
import sys

VERSION = "1.1.0"
PROGRAM = "read-debug-log.py"

BUILT_IN_KEY = bytes.fromhex(
    "4787f385a42165b45ab3e2d33ff65d39142419237414bbbda6d15d16a16b2ab3"
    "1618d0c615fa7c5ba0f0288b1966374fcff961c9dd6dc3d0b76a720e61c13099"
    "c592300ec00995ed9aa11e22304bcfaab5151ec338a013aca76b53e3819dc4be"
    "c6de1d55e7bdfd50981cfcb30aef25c4bf0ebf1d83156c0ad42916d20f52bffc")

USAGE = (
    "usage: " + PROGRAM + " DEBUG_LOG [--config CONFIGURATION_INI | --key HEX]\n"
    "       " + PROGRAM + " --version\n"
    "  Prints the messages of DEBUG_LOG as UTF-8, in the order they were written.\n"
    "  --config  the key of that options file: [options] DebugLogKey, as the tool reads it\n"
    "  --key     the key as exactly 256 hexadecimal digits\n"
    "  With neither, the tool's built-in key.\n"
    "  The key is checked on the first messages; with the wrong one nothing is printed.\n"
    "  Exit code: 0 read, 1 unreadable or damaged file, 2 bad arguments or the wrong key.\n")
WRONG_KEY = "This does not look like a Debug.log of KarvelonRemover read with the right key.\n"
HEX_LINE = 160
KEY_CHECK_UNITS = 512
HEX_DIGITS = b"0123456789abcdef"


class Rc4:
    def __init__(self, key):
        s = list(range(256))
        j = 0
        for k in range(256):
            j = (j + s[k] + key[k % len(key)]) & 0xFF
            s[k], s[j] = s[j], s[k]
        self.s, self.i, self.j = s, 0, 0

    def crypt(self, data):
        s, i, j = self.s, self.i, self.j
        out = bytearray(data)
        for k in range(len(out)):
            i = (i + 1) & 0xFF
            j = (j + s[i]) & 0xFF
            s[i], s[j] = s[j], s[i]
            out[k] ^= s[(s[i] + s[j]) & 0xFF]
        self.i, self.j = i, j
        return bytes(out)


def parse_key(text):
    """Exactly 256 hexadecimal digits (either case) as 128 bytes; None otherwise."""
    if len(text) != 256 or any(c not in "0123456789abcdefABCDEF" for c in text):
        return None
    return bytes.fromhex(text)


def narrow_ini_text(data):
    """The options file as text of one-byte characters; the key is ASCII."""
    if data[:2] == b"\xff\xfe":
        units = data[2:]
        return "".join(chr(units[k]) if units[k + 1] == 0 and units[k] < 0x80 else "?"
                       for k in range(0, len(units) - 1, 2))
    if data[:3] == b"\xef\xbb\xbf":
        data = data[3:]
    return data.decode("latin-1")


def find_debug_log_key(text):
    """The value of the first DebugLogKey in the first [options] section, or None."""
    in_options = seen_options = False
    for raw in text.replace("\r", "\n").split("\n"):
        line = raw.strip(" \t")
        if not line or line[0] == ";":
            continue
        if line[0] == "[":
            if in_options:
                return None
            close = line.find("]")
            name = (line[1:] if close < 0 else line[1:close]).strip(" \t")
            in_options = not seen_options and name.lower() == "options"
            seen_options = seen_options or in_options
            continue
        equals = line.find("=")
        if not in_options or equals < 0 or line[:equals].strip(" \t").lower() != "debuglogkey":
            continue
        value = line[equals + 1:].strip(" \t")
        if len(value) >= 2 and value[0] in "\"'" and value[-1] == value[0]:
            value = value[1:-1]
        return value
    return None


def key_from_ini(data):
    value = find_debug_log_key(narrow_ini_text(data))
    key = parse_key(value) if value is not None else None
    return key if key is not None else BUILT_IN_KEY


class Damage(Exception):
    def __init__(self, message, offset, problem):
        super().__init__(problem)
        self.message, self.offset, self.problem = message, offset, problem


def decode(data, key):
    """The messages (lists of UTF-16 units) before any damage, and the damage or None."""
    cipher = Rc4(key)
    messages = []

    def decipher(hex_text):
        plain = cipher.crypt(bytes.fromhex(hex_text.decode("ascii")))
        return [plain[k] | plain[k + 1] << 8 for k in range(0, len(plain) - 1, 2)]

    if len(data) < 2 or data[:2] != b"\xff\xfe":
        return messages, Damage(1, 0, "the file does not begin with the byte-order mark FF FE")
    hex_text = bytearray()
    line = 0
    pos = 2
    while pos < len(data):
        number = len(messages) + 1
        c = data[pos]
        if c in HEX_DIGITS:
            line += 1
            if line > HEX_LINE:
                return messages, Damage(number, pos, "a line is longer than 160 characters")
            hex_text.append(c)
            pos += 1
            continue
        if c != 0x0D:
            return messages, Damage(number, pos, "a byte that is neither a lowercase hexadecimal digit nor a line break")
        if data[pos:pos + 4] != b"\r\x00\n\x00":
            return messages, Damage(number, pos, "a broken line break (not 0D 00 0A 00)")
        if line < HEX_LINE:
            if len(hex_text) % 4:
                return messages, Damage(number, pos, "the message is not a whole number of UTF-16 units")
            messages.append(decipher(bytes(hex_text)))
            hex_text.clear()
        line = 0
        pos += 4
    if hex_text or line:
        return messages, Damage(len(messages) + 1, len(data), "the file ends inside a message")
    return messages, None


def looks_like_tool_messages(messages):
    units = text = control = 0
    for message in messages:
        for unit in message:
            units += 1
            if 0x20 <= unit < 0x7F or unit in (0x09, 0x0A):
                text += 1
            elif unit < 0x20 or unit == 0x7F:
                control += 1
    return 2 * text >= units and 100 * control <= units


def first_messages_look_like_tools(messages):
    first, units = [], 0
    for message in messages:
        if units >= KEY_CHECK_UNITS:
            break
        first.append(message)
        units += len(message)
    return looks_like_tool_messages(first)


def to_utf8(units):
    """UTF-16 units as UTF-8; an unpaired surrogate becomes U+FFFD."""
    out = []
    k = 0
    while k < len(units):
        unit = units[k]
        k += 1
        if 0xD800 <= unit <= 0xDBFF and k < len(units) and 0xDC00 <= units[k] <= 0xDFFF:
            out.append(chr(0x10000 + ((unit - 0xD800) << 10) + (units[k] - 0xDC00)))
            k += 1
        elif 0xD800 <= unit <= 0xDFFF:
            out.append("\ufffd")
        else:
            out.append(chr(unit))
    return "".join(out).encode("utf-8")


def read_file(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


def run(arguments, out, err):
    if len(arguments) == 1 and arguments[0] in ("/?", "-?", "-h", "--help"):
        out.write(USAGE.encode())
        return 0
    if len(arguments) == 1 and arguments[0] == "--version":
        out.write((PROGRAM + " " + VERSION + "\n").encode())
        return 0

    def usage():
        err.write(USAGE)
        return 2

    log_path = None
    key = BUILT_IN_KEY
    key_given = False
    a = 0
    while a < len(arguments):
        arg = arguments[a]
        if arg in ("--config", "--key"):
            if key_given or a + 1 >= len(arguments):
                return usage()
            key_given = True
            a += 1
            value = arguments[a]
            if arg == "--key":
                key = parse_key(value)
                if key is None:
                    err.write(PROGRAM + ": the key must be exactly 256 hexadecimal digits\n")
                    return usage()
            else:
                ini = read_file(value)
                if ini is None:
                    # The tool runs with its built-in key when it has no options file.
                    err.write(PROGRAM + ": cannot read " + value + "; using the built-in key, as the tool would\n")
                else:
                    key = key_from_ini(ini)
        elif not arg or arg[0] == "-" or log_path is not None:
            return usage()
        else:
            log_path = arg
        a += 1
    if log_path is None:
        return usage()

    data = read_file(log_path)
    if data is None:
        err.write(PROGRAM + ": cannot read " + log_path + "\n")
        return 1
    messages, damage = decode(data, key)
    if not first_messages_look_like_tools(messages):
        err.write(WRONG_KEY)
        return 2
    for message in messages:
        out.write(to_utf8(message))
    out.flush()
    if damage:
        err.write("%s: %s: message %d is damaged at byte offset %d: %s\n"
                  % (PROGRAM, log_path, damage.message, damage.offset, damage.problem))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(run(sys.argv[1:], sys.stdout.buffer, sys.stderr))
