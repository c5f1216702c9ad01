#!/usr/bin/env python3
"""Fails when a thread_local variable in the sources could need a destructor.

Thread-local variables hold plain values only: bool, integers and pointers
(arrays of them too). A thread's own objects go through threadScratch
(src/base/thread_scratch.h), which releases them before the thread ends:
where thread-local storage is emulated (MinGW-w64), a thread-local object's
destructor runs after its storage has been freed.

Usage: scripts/check-thread-locals.py [source root]   (default: the repository's src/)
"""
import pathlib
import re
import sys

PLAIN = {"bool", "char", "int", "unsigned", "long", "short", "size_t", "ptrdiff_t",
         "int8_t", "int16_t", "int32_t", "int64_t", "uint8_t", "uint16_t", "uint32_t", "uint64_t"}
# thread_local [static] TYPE NAME[...] (= ...|;|{...})
DECLARATION = re.compile(r"\bthread_local\b\s+(?:static\s+)?([^;=]*?)\s*(?:=[^;]*)?;", re.S)


def plain(declaration):
    if "*" in declaration:
        return True  # a pointer, or an array of them
    words = re.sub(r"\[[^\]]*\]", " ", declaration).split()
    if len(words) < 2:
        return False
    type_words = [w.removeprefix("std::") for w in words[:-1] if w not in ("const", "constexpr", "volatile")]
    return bool(type_words) and all(w in PLAIN for w in type_words)


def main():
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent / "src")
    faults = []
    count = 0
    for path in sorted(p for p in src.rglob("*") if p.suffix in (".h", ".cpp", ".inc")):
        text = path.read_text(encoding="utf-8", errors="replace")
        text = re.sub(r"//[^\n]*", "", text)
        for m in DECLARATION.finditer(text):
            count += 1
            if not plain(m.group(1)):
                line = text.count("\n", 0, m.start()) + 1
                faults.append(f"{path.relative_to(src)}:{line}: thread_local {m.group(1).strip()}: "
                              "not a plain value; use threadScratch")
    for f in faults:
        print(f)
    print(f"{count} thread_local declarations checked, {len(faults)} not plain")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
