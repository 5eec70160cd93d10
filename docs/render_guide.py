#!/usr/bin/env python3
"""Renders the administrator's guide (docs/administrator-guide.md, the
README's administrator section) as plain text for Notepad: CRLF line ends,
lines of at most 100 characters, no Markdown.

  python3 docs/render_guide.py <guide.md> <version> <out.txt>

The source uses a small part of Markdown, and anything else is refused, so
that nothing reaches the text half-rendered: "##" and "###" headings,
paragraphs, "- " and "1. " lists (continued by indented lines), tables whose
first row names the columns, fenced code blocks, `code` and **bold**, and
HTML comments (left out).
"""
import re
import sys
import textwrap
from pathlib import Path

WIDTH = 100
CODE_INDENT = "    "


class GuideError(Exception):
    pass


# Holds a code span's blanks while its paragraph is wrapped, so it stays on one line.
KEEP = "\u00a0"


def code_span(match):
    """A name or a value stays bare; a message or a command line gets quotes,
    and stays on one line unless it is too long for that."""
    code = match.group(1)
    if " " not in code or '"' in code:
        return code
    return f'"{code if len(code) > WIDTH // 2 else code.replace(" ", KEEP)}"'



def inline(text):
    """Text without its inline markup."""
    text = re.sub(r"\*\*(.+?)\*\*", r"\1", text)
    text = re.sub(r"`([^`]+)`", code_span, text)
    if "`" in text or "**" in text:
        raise GuideError(f"unbalanced inline markup: {text!r}")
    return text


def wrap(text, first, rest):
    lines = textwrap.wrap(inline(text), WIDTH, initial_indent=first, subsequent_indent=rest,
                          break_long_words=False, break_on_hyphens=False)
    return [line.replace(KEEP, " ") for line in lines] or [first.rstrip()]


def table_rows(lines):
    rows = []
    for line in lines:
        if not (line.startswith("|") and line.endswith("|")):
            raise GuideError(f"a table row that does not start and end with '|': {line!r}")
        rows.append([cell.strip() for cell in line[1:-1].split("|")])
    if len(rows) < 3 or not all(re.fullmatch(r":?-+:?", cell) for cell in rows[1]):
        raise GuideError(f"a table without a header and a rule: {lines[0]!r}")
    header, body = rows[0], rows[2:]
    for row in body:
        if len(row) != len(header):
            raise GuideError(f"a table row with {len(row)} cells under {len(header)} columns: {row!r}")
    return header, body


def render_table(lines):
    """Each row as an entry: the first cell, then the others below it; a
    middle column is named by its header."""
    header, body = table_rows(lines)
    out = []
    for row in body:
        out += wrap(row[0], "  ", "  ")
        for name, cell in zip(header[1:-1], row[1:-1]):
            out += wrap(f"{name}: {cell}", "      ", "        ")
        out += wrap(row[-1], "      ", "      ")
    return out


def render(source, version):
    lines = re.sub(r"<!--.*?-->\n?", "", source, flags=re.S).split("\n")
    title = f"KarvelonRemover {version}: administrator's guide"
    out = [title, "=" * len(title)]
    k = 0
    first_heading = True

    def blank():
        if out and out[-1] != "":
            out.append("")

    while k < len(lines):
        line = lines[k]
        if not line.strip():
            k += 1
            continue
        if line.startswith("#"):
            match = re.fullmatch(r"(##|###) (.+)", line)
            if not match:
                raise GuideError(f"a heading other than ## or ###: {line!r}")
            k += 1
            if first_heading and match.group(1) == "##":
                first_heading = False  # the section's own heading: the title stands for it
                continue
            text = inline(match.group(2)).replace(KEEP, " ")
            blank()
            out += ["", text.upper() if match.group(1) == "##" else text,
                    ("=" if match.group(1) == "##" else "-") * len(text)]
            continue
        if line.startswith("```"):
            if line != "```":
                raise GuideError(f"a code fence with a language: {line!r}")
            end = lines.index("```", k + 1)
            blank()
            for code in lines[k + 1:end]:
                if len(CODE_INDENT + code) > WIDTH:
                    raise GuideError(f"a code line longer than {WIDTH - len(CODE_INDENT)} characters: {code!r}")
                out.append((CODE_INDENT + code).rstrip())
            blank()
            k = end + 1
            continue
        if line.startswith("|"):
            end = k
            while end < len(lines) and lines[end].startswith("|"):
                end += 1
            blank()
            out += render_table(lines[k:end])
            blank()
            k = end
            continue
        item = re.match(r"(- |\d+\. )", line)
        if item:
            marker = item.group(1)
            text = [line[len(marker):]]
            k += 1
            while k < len(lines) and lines[k].startswith(" " * len(marker)) and lines[k].strip():
                text.append(lines[k].strip())
                k += 1
            if not out[-1].startswith("  ") and out[-1] != "":
                blank()
            out += wrap(" ".join(text), "  " + marker, "  " + " " * len(marker))
            if k < len(lines) and not lines[k].strip():
                blank()
            continue
        if line.startswith((" ", "\t", ">")):
            raise GuideError(f"an indented or quoted line outside a list: {line!r}")
        text = []
        while k < len(lines) and lines[k].strip() and not lines[k].startswith(("#", "```", "|", "- ")) \
                and not re.match(r"\d+\. ", lines[k]):
            text.append(lines[k].strip())
            k += 1
        blank()
        out += wrap(" ".join(text), "", "")
        blank()
    while out and out[-1] == "":
        out.pop()
    for line in out:
        if len(line) > WIDTH:
            raise GuideError(f"a line longer than {WIDTH} characters: {line!r}")
    return "\r\n".join(out) + "\r\n"


def main(argv):
    if len(argv) != 4:
        sys.exit(__doc__.split("\n\n")[1])
    source, version, target = argv[1:]
    try:
        text = render(Path(source).read_text(encoding="utf-8"), version)
    except (GuideError, ValueError) as error:
        sys.exit(f"render_guide: {source}: {error}")
    Path(target).write_bytes(text.encode("utf-8"))


if __name__ == "__main__":
    main(sys.argv)
