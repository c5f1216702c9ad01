"""Results as the window's "search-results" events carry them: {"id",
"dirs", "entries"}, each directory part once and five values a result (the
index of its directory part, its name, 1 for a directory, its size, its
modification time). The Python tests' one reading of that form; the page's
is frontend/src/wire.js, the back end's writing src/desktop/events.cpp."""

FIELDS = 5


def records(data):
    """The results of one payload as {path, name, is_dir, size, mod_time}, in order."""
    dirs, e = data["dirs"], data["entries"]
    assert len(e) % FIELDS == 0, "five values a result: %r" % (e,)
    return [{"path": dirs[e[k]] + e[k + 1], "name": e[k + 1], "is_dir": e[k + 2] == 1, "size": e[k + 3],
             "mod_time": e[k + 4]} for k in range(0, len(e), FIELDS)]


def paths(data):
    return [r["path"] for r in records(data)]
