"""Saves a picture of the window with results to docs/screenshot.png: a
small project tree searched with "Size + date" on and sorted by name.
Run through run.sh --screenshot, which provides the display."""

import base64
import os
import shutil
import struct
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from page_e2e import Page, open_window, wait_until  # noqa: E402

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
OUT = os.path.join(REPO, "docs", "screenshot.png")

# relative path: (size in bytes, days before 2024-12-01)
PROJECT = {
    "docs/report-2024-Q1.pdf": (284_113, 240), "docs/report-2024-Q2.pdf": (301_876, 150),
    "docs/report-2024-Q3.pdf": (296_540, 60), "docs/report-2023-Q4.pdf": (270_002, 330),
    "docs/roadmap.md": (6_204, 12), "docs/architecture.md": (14_877, 40), "docs/changelog.md": (9_312, 2),
    "docs/img/overview.png": (182_340, 41), "docs/img/logo.svg": (3_120, 200),
    "src/main.c": (8_916, 3), "src/main.h": (1_204, 3), "src/parser.c": (23_551, 9), "src/parser.h": (2_048, 9),
    "src/scanner.c": (17_420, 18), "src/scanner.h": (1_530, 18), "src/util/strbuf.c": (4_702, 77),
    "src/util/strbuf.h": (880, 77), "src/util/hash.c": (6_105, 130), "src/util/hash.h": (912, 130),
    "tests/test_parser.c": (11_230, 9), "tests/test_scanner.c": (9_874, 18), "tests/fixtures/sample1.txt": (412, 300),
    "tests/fixtures/sample2.txt": (1_023, 300), "tests/fixtures/sample10.txt": (65_536, 300),
    "build/atlas": (1_482_112, 1), "build/atlas.o": (96_208, 1), "data/cities-2024.csv": (5_242_880, 95),
    "data/backup-2024-11-30.tar.gz": (734_003_200, 1), "scripts/release.sh": (2_210, 25),
    "scripts/bench.py": (3_480, 33), "meson.build": (1_318, 50), "license.txt": (1_071, 400),
}


def build_tree(home):
    root = os.path.join(home, "projects", "atlas")
    base = time.mktime((2024, 12, 1, 14, 30, 0, 0, 0, -1))
    for i, (rel, (size, days)) in enumerate(PROJECT.items()):
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.truncate(size)  # sparse: the size shows, no space is used
        stamp = base - days * 86400 - i * 3917
        os.utime(path, (stamp, stamp))
    return root


def png_size(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise SystemExit("screenshot.py: the driver's screenshot is not a PNG")
    return struct.unpack(">II", data[16:24])


def main():
    home = tempfile.mkdtemp(prefix="dirhound-shot-")
    driver, s = open_window(home)
    try:
        root = build_tree(home)
        page = Page(s)
        page.set_checked("#size", True)
        page.choose("#sort-key", "name")
        if page.text("#sort-dir") == "↓":
            page.click("#sort-dir")
        status = page.search(root)
        if not status.startswith("Done in "):
            raise SystemExit("screenshot.py: the search ended with %r" % status)
        wait_until(lambda: page.row_count() > 0, timeout=5, what="the rows")
        time.sleep(0.3)  # let the last frame settle
        data = base64.b64decode(s.screenshot())
        width, height = png_size(data)
        os.makedirs(os.path.dirname(OUT), exist_ok=True)
        with open(OUT, "wb") as f:
            f.write(data)
        print("%s: %dx%d, %s, %s" % (OUT, width, height, page.text("#count"), status))
    finally:
        s.delete()
        driver.stop()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
