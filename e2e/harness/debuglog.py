"""Reading Debug.log: through the project's host reader, and, when the key is
known to the test, by a decoder of the harness's own that also checks the
file's framing."""
import subprocess

from . import paths

LINE_BREAK = b"\r\x00\n\x00"
HEX_LINE = 160


class ReaderRefused(Exception):
    pass


def read_with_reader(path, *options):
    done = subprocess.run([str(paths.READER), str(path), *map(str, options)], capture_output=True, timeout=60)
    if done.returncode != 0:
        raise ReaderRefused(f"ReadDebugLog exited {done.returncode}: {done.stderr[-300:]!r}")
    return done.stdout.decode("utf-8", "replace").replace("\r\n", "\n")


def rc4_keystream(key):
    s = list(range(256))
    j = 0
    for k in range(256):
        j = (j + s[k] + key[k % len(key)]) % 256
        s[k], s[j] = s[j], s[k]
    i = j = 0
    while True:
        i = (i + 1) % 256
        j = (j + s[i]) % 256
        s[i], s[j] = s[j], s[i]
        yield s[(s[i] + s[j]) % 256]


def split_messages(data):
    """The enciphered messages as hexadecimal text, one string per message.
    A message ends at its first line shorter than 160 characters."""
    if data[:2] != b"\xff\xfe":
        raise AssertionError(f"Debug.log does not start with FF FE: {data[:8]!r}")
    body = data[2:]
    if body and not body.endswith(LINE_BREAK):
        raise AssertionError("Debug.log does not end with a line break")
    lines = body.split(LINE_BREAK)[:-1] if body else []
    messages, current = [], []
    for line in lines:
        if len(line) > HEX_LINE or any(c not in b"0123456789abcdef" for c in line):
            raise AssertionError(f"Debug.log line is not lower-case hexadecimal of at most 160: {line[:40]!r}")
        current.append(line.decode("ascii"))
        if len(line) < HEX_LINE:
            messages.append("".join(current))
            current = []
    if current:
        raise AssertionError("Debug.log ends inside a message")
    return messages


def decode(data, key):
    """Deciphers every message with one keystream from the file's first byte."""
    stream = rc4_keystream(key)
    texts = []
    for hex_text in split_messages(data):
        if len(hex_text) % 4:
            raise AssertionError("a Debug.log message is not a whole number of UTF-16 units")
        plain = bytes(b ^ next(stream) for b in bytes.fromhex(hex_text))
        texts.append(plain.decode("utf-16-le"))
    return texts
