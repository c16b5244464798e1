#!/usr/bin/env python3
"""Follows every relative link of the README and the manual and fails on a broken one.

Usage: links_test.py SOURCE_DIR

Checks README.md, packaging/windows/README.md and every docs/*.md: each [text](target) and
![alt](target) outside code must name a file that exists, and a #fragment must name a heading of
that Markdown file (its anchor as the repository's web view makes it). Every chapter under docs/
must also be listed in docs/manual.md, so that no chapter is out of reach of the contents.
"""
import re
import sys
from pathlib import Path

LINK = re.compile(r"!?\[(?:[^\]\\]|\\.)*\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)")
HEADING = re.compile(r"^#{1,6}\s+(.*?)\s*#*\s*$")
FENCE = re.compile(r"^\s*(```|~~~)")
CODE_SPAN = re.compile(r"(`+)(?:(?!\1).)+?\1")


def prose_lines(path):
    """The lines of a Markdown file outside fenced code, with inline code blanked out."""
    fenced = False
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        if FENCE.match(line):
            fenced = not fenced
            continue
        if not fenced:
            yield number, line


def anchor(text):
    """The anchor of a heading: lower case, punctuation dropped, blanks as hyphens."""
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", text)
    text = text.replace("`", "").lower()
    text = "".join(c for c in text if c.isalnum() or c in " -_")
    return text.replace(" ", "-")


def anchors(path, cache={}):
    if path not in cache:
        seen = {}
        for _, line in prose_lines(path):
            match = HEADING.match(line)
            if match:
                base = anchor(match.group(1))
                count = seen.get(base, 0)
                seen[base] = count + 1
                seen.setdefault(base if count == 0 else f"{base}-{count}", 1)
        cache[path] = set(seen)
    return cache[path]


def broken_links(path):
    for number, line in prose_lines(path):
        for match in LINK.finditer(CODE_SPAN.sub("", line)):
            target = match.group(1)
            if re.match(r"^[a-z][a-z0-9+.-]*:", target, re.I):
                continue  # a web address or another scheme: not ours to follow
            file_part, _, fragment = target.partition("#")
            linked = (path.parent / file_part).resolve() if file_part else path.resolve()
            if not linked.exists():
                yield f"{path}:{number}: {target}: no such file"
            elif fragment and linked.suffix == ".md" and fragment not in anchors(linked):
                yield f"{path}:{number}: {target}: no heading with that anchor"
            elif fragment and linked.suffix != ".md":
                yield f"{path}:{number}: {target}: an anchor into a file that is not Markdown"


def main():
    root = Path(sys.argv[1]).resolve()
    docs = sorted((root / "docs").glob("*.md"))
    pages = [root / "README.md", root / "packaging/windows/README.md", *docs]
    problems = [p for page in pages for p in broken_links(page)]
    manual = root / "docs/manual.md"
    listed = {m.group(1).partition("#")[0] for _, l in prose_lines(manual) for m in LINK.finditer(l)}
    problems += [
        f"{manual}: the chapter {doc.name} is not in the contents"
        for doc in docs
        if doc != manual and doc.name not in listed
    ]
    for problem in problems:
        print(problem)
    print(f"{len(pages)} pages read, {len(problems)} broken links")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
