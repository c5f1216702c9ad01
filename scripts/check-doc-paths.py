#!/usr/bin/env python3
"""Fails when docs/*.md or bench/README.md cite a file that does not exist.

A cited path is a word with a "/" that starts at a folder of the repository
(src/, tests/, frontend/ ...) or of src/ (search/, desktop/ ...), or a bare
file name with a source extension. It is found when it exists from the
repository's root or from src/; "*" matches as in a shell, a path without
an extension may name files with one (platform/local_time), and a bare name
may lie anywhere in the tree. Words with placeholders (<name>), quoted
words (names in examples), bare patterns and addresses are left alone."""
import glob
import os
import re
import sys

ROOT = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
DOCS = sorted(glob.glob(os.path.join(ROOT, "docs", "*.md"))) + [os.path.join(ROOT, "bench", "README.md")]
TOP = {"src", "tests", "frontend", "scripts", "bench", "docs", "cmake", "packaging", "resources", ".ci"}
LAYERS = {d for d in os.listdir(os.path.join(ROOT, "src")) if os.path.isdir(os.path.join(ROOT, "src", d))}
EXTENSIONS = ("cpp", "h", "js", "mjs", "py", "sh", "md", "json", "cmake", "txt", "in", "map", "S")
WORD = re.compile(r"[A-Za-z0-9_.*\-/<>]+")
SKIP_DIRS = {".git", "node_modules"}


def bare_names():
    names = set()
    for dirpath, dirnames, files in os.walk(ROOT):
        dirnames[:] = [d for d in dirnames if d not in SKIP_DIRS and not d.startswith("build")]
        names.update(files)
    return names


def exists(path):
    for base in (ROOT, os.path.join(ROOT, "src")):
        full = os.path.join(base, path)
        if glob.glob(full) or glob.glob(full + ".*"):
            return True
    return False


def cited(text):
    for m in WORD.finditer(text):
        word = m.group(0).strip(".-")
        if not word or "<" in word or ">" in word or "//" in word:
            continue
        # Quoted words are data (names in examples, patterns), not citations.
        if m.start() > 0 and text[m.start() - 1] in "\"'":
            continue
        if "/" in word:
            if word.split("/")[0] in TOP | LAYERS:
                yield word, True
        elif "." in word and "*" not in word and word.rsplit(".", 1)[1] in EXTENSIONS and not word.startswith("."):
            yield word, False


def main():
    names = bare_names()
    missing = []
    count = 0
    for doc in DOCS:
        with open(doc, encoding="utf-8") as f:
            text = f.read()
        # Addresses are no files of ours.
        text = re.sub(r"https?://\S+", " ", text)
        for word, with_folder in cited(text):
            count += 1
            found = exists(word) if with_folder else word in names
            if not found:
                missing.append(f"{os.path.relpath(doc, ROOT)}: {word}")
    for m in missing:
        print("missing:", m)
    print(f"{count} cited paths checked, {len(missing)} missing")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
