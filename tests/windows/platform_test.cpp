// Checks of the Windows platform layer, cross-built and run under Wine by
// tests/windows/run.sh: the classification of attribute and reparse-tag
// values (links and junctions cannot be made under Wine), path cleaning,
// text conversion, standard handles, and listings of a real tree.
//
// Prints "ok NAME", "FAIL NAME: detail" or "skip NAME: reason" per check and
// exits with 1 when any check failed.
#include <windows.h>
#include <shellapi.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/thread.h"
#include "base/thread_scratch.h"
#include "platform/dir_identity.h"
#include "platform/fs.h"
#include "platform/platform.h"
#include "platform/windows/attr_windows.h"
#include "platform/windows/command_line.h"
#include "platform/windows/console_line.h"
#include "platform/windows/console_windows.h"
#include "platform/windows/paths.h"
#include "platform/windows/reveal.h"
#include "platform/windows/win_text.h"
#include "platform/shell.h"
#include "search/walk_state.h"
#include "../unit/watched_ping_pong.h"

namespace {

namespace k = dh::platform::kind;
namespace win = dh::platform::win;

// Where the checks are reported: standard output, or a file when the
// program runs in a console, whose screen the checks draw on.
FILE* report = stdout;
// Counts failed bodies, not failed comparisons: run() adds one however many FAIL lines check()
// printed. It decides the closing line and the exit status.
int failures = 0;
// The name check() puts on its FAIL lines. run() sets it before the body starts, so check()
// belongs inside a body given to run().
std::string current;
bool currentFailed = false;

// Does not end the body: the statements after a failed check still run, so a body that cannot go
// on must return by itself. The caller builds `detail` even when `ok` is true, so that expression
// has to be valid for both outcomes, as in `got ? *got : got.error().text()`.
void check(bool ok, const std::string& detail) {
    if (ok) return;
    currentFailed = true;
    std::fprintf(report, "FAIL %s: %s\n", current.c_str(), detail.c_str());
}

// Clears the failure mark, runs the body on the calling thread and prints the ok line only when
// check() left the mark alone. The flush after each body keeps the results so far in the report if
// a later body hangs or ends the process.
void run(const char* name, const std::function<void()>& body) {
    current = name;
    currentFailed = false;
    body();
    if (currentFailed) {
        ++failures;
    } else {
        std::fprintf(report, "ok %s\n", name);
    }
    std::fflush(report);
}

// Leaves `failures` alone, so a skipped check does not make the program fail. It stands in place
// of a run() call, not inside one: a skip within a body would still be followed by that body's ok
// line.
void skip(const char* name, const char* reason) { std::fprintf(report, "skip %s: %s\n", name, reason); }

// Joins the names of the set bits with "|", so Directory and Hidden together read
// "Directory|Hidden". Bits other than these three are not shown; a value with only such bits reads
// "none".
std::string flagsText(uint8_t f) {
    std::string s;
    auto add = [&](uint8_t bit, const char* word) {
        if (f & bit) s += s.empty() ? word : std::string("|") + word;
    };
    add(k::Directory, "Directory");
    add(k::Link, "Link");
    add(k::Hidden, "Hidden");
    return s.empty() ? "none" : s;
}

// ---- classification on attribute and tag values -------------------------

void classification() {
    // The two values below differ in bit 29 (0x20000000), which marks a name surrogate: the top
    // digit 9 is binary 1001, with the bit clear, and A is 1010, with the bit set.
    constexpr uint32_t DIR = win::kAttrDirectory, RP = win::kAttrReparsePoint;
    constexpr uint32_t ARCHIVE = 0x20;
    constexpr uint32_t kTagCloud = 0x9000001A;      // cloud-file placeholder: no name surrogate
    constexpr uint32_t kTagLxSymlink = 0xA000001D;  // WSL symlink: a name surrogate
    // One row gives the raw attribute and tag values, the exact flags wanted for them, and whether
    // the walk must take the result as a link.
    struct Case {
        const char* what;
        uint32_t attrs, tag;
        uint8_t flags;
        bool link;
    };
    // The rows pin down when a reparse point counts as a link: the reparse attribute must be set,
    // and the tag must be the symbolic link's or, on a directory, another name surrogate's. A link
    // to a directory carries Link without Directory, while Hidden is kept beside either. A reparse
    // directory that is no surrogate, such as a cloud placeholder, stays an ordinary Directory.
    const Case cases[] = {
        {"plain file", ARCHIVE, 0, 0, false},
        {"directory", DIR, 0, k::Directory, false},
        {"hidden file", ARCHIVE | win::kAttrHidden, 0, k::Hidden, false},
        {"system directory", DIR | win::kAttrSystem, 0, k::Directory | k::Hidden, false},
        {"tag without the reparse attribute", DIR, win::kTagSymlink, k::Directory, false},
        {"symbolic link to a file", RP | ARCHIVE, win::kTagSymlink, k::Link, true},
        {"symbolic link to a directory", RP | DIR, win::kTagSymlink, k::Link, true},
        {"junction", RP | DIR, win::kTagMountPoint, k::Link, true},
        {"hidden junction", RP | DIR | win::kAttrHidden, win::kTagMountPoint, k::Link | k::Hidden, true},
        {"other name surrogate on a directory", RP | DIR, kTagLxSymlink, k::Link, true},
        {"other name surrogate on a file", RP, kTagLxSymlink, 0, false},
        {"junction tag without the directory attribute", RP, win::kTagMountPoint, 0, false},
        {"cloud placeholder directory", RP | DIR, kTagCloud, k::Directory, false},
        {"cloud placeholder file", RP | ARCHIVE, kTagCloud, 0, false},
        {"deduplicated file", RP | ARCHIVE, win::kTagDedup, 0, false},
        {"AF_UNIX socket", RP, win::kTagAfUnix, 0, false},
        // What Wine shows for a Linux symbolic link to a directory.
        {"reparse directory with tag 0", RP | DIR, 0, k::Directory, false},
    };
    for (const Case& c : cases) {
        uint8_t got = win::kindFlags(c.attrs, c.tag);
        check(got == c.flags, std::string(c.what) + ": flags " + flagsText(got) + ", want " + flagsText(c.flags));
        // isLink gets the computed flags, not the wanted ones, so this covers the two functions as
        // the walk would chain them. A wrong flag can therefore show up as two FAIL lines for one
        // row.
        bool link = dh::walk::isLink(got);
        check(link == c.link, std::string(c.what) + ": isLink " + (link ? "true" : "false"));
    }

    struct Tag {
        uint32_t tag;
        bool surrogate;
    };
    // The first and last values are complements: 0x20000000 has only the surrogate bit and
    // 0xDFFFFFFF has every other bit. Together they show that this one bit decides and the rest of
    // the tag does not matter.
    for (Tag t : {Tag{0x20000000, true}, Tag{win::kTagMountPoint, true}, Tag{win::kTagSymlink, true},
                  Tag{kTagLxSymlink, true}, Tag{kTagCloud, false}, Tag{win::kTagDedup, false},
                  Tag{win::kTagAfUnix, false}, Tag{0, false}, Tag{0xDFFFFFFF, false}}) {
        char buf[64];
        // The cast matches %lX, which takes an unsigned long. The text is 27 characters at most,
        // well within the buffer.
        std::snprintf(buf, sizeof buf, "isNameSurrogate(0x%08lX)", static_cast<unsigned long>(t.tag));
        check(win::isNameSurrogate(t.tag) == t.surrogate, buf);
    }
}

// ---- paths -----------------------------------------------------------------

void pathCleaning() {
    struct Case {
        const char* in;
        const char* out;
    };
    // A root keeps its separator, other trailing separators go, and ".." stops at a root. A drive
    // without a separator is relative, so there ".." can survive: in C:a\..\..\b the first ".."
    // cancels a, the second has nothing left to cancel, and C:..\b remains. A share with and
    // without its final separator are kept apart, and an empty path becomes ".".
    const Case cases[] = {
        {"C:\\", "C:\\"},
        {"C:/", "C:\\"},
        {"C:\\a\\b\\", "C:\\a\\b"},
        {"C:\\a\\\\b", "C:\\a\\b"},
        {"C:/a/./b/../c", "C:\\a\\c"},
        {"C:\\..\\a", "C:\\a"},
        {"C:\\a\\..", "C:\\"},
        {"C:", "C:."},
        {"C:a\\..\\..\\b", "C:..\\b"},
        {"\\\\srv\\share", "\\\\srv\\share"},
        {"\\\\srv\\share\\", "\\\\srv\\share\\"},
        {"\\\\srv\\share\\x\\..\\", "\\\\srv\\share\\"},
        {"//srv/share/x/y/", "\\\\srv\\share\\x\\y"},
        {"\\\\?\\C:\\a\\.\\b\\", "\\\\?\\C:\\a\\b"},
        {"\\\\?\\UNC\\srv\\share\\a", "\\\\?\\UNC\\srv\\share\\a"},
        {"\\\\.\\COM1", "\\\\.\\COM1"},
        {"a\\b\\..\\c", "a\\c"},
        {"..\\a", "..\\a"},
        {"", "."},
    };
    for (const Case& c : cases) {
        std::string got = win::cleanPath(c.in);
        check(got == c.out, std::string("cleanPath(") + c.in + ") = " + got + ", want " + c.out);
    }
    // The same string serves all three joins, so they also show that joinPath replaces the old
    // content instead of appending to it.
    std::string joined;
    dh::platform::joinPath(joined, "C:\\", "x");
    // A parent that already ends in a separator, as a drive or share root does, must not get a
    // second one.
    check(joined == "C:\\x", "join after a drive root: " + joined);
    dh::platform::joinPath(joined, "C:\\a", "x");
    check(joined == "C:\\a\\x", "join: " + joined);
    dh::platform::joinPath(joined, "\\\\srv\\share\\", "x");
    check(joined == "\\\\srv\\share\\x", "join after a share root: " + joined);
    check(dh::platform::isSeparator('\\') && dh::platform::isSeparator('/') && !dh::platform::isSeparator(':'),
          "isSeparator");
    check(dh::platform::separator() == '\\', "separator");
}

// Moves the whole process into `base` and leaves it there. `base` must already be clean and start
// with a drive letter, because the wanted results are made by appending to it and the drive is
// read from its first two characters.
void absolutePaths(const std::string& base) {
    // `base` is an absolute directory; resolve relative paths against it.
    if (!SetCurrentDirectoryW(win::toWide(base).c_str())) {
        check(false, "SetCurrentDirectory " + base);
        return;
    }
    // A failed call is reported with its error text in place of the path, so the value is never
    // read when there is none.
    auto expect = [&](const char* in, const std::string& want) {
        auto got = dh::platform::absolutePath(in);
        check(got && *got == want, std::string("absolutePath(") + in + ") = " + (got ? *got : got.error().text()) +
                                       ", want " + want);
    };
    expect("", base);
    expect(".", base);
    // Nothing creates "sub" or "x" in `base`: the answer must come from the text of the path,
    // without the elements having to exist.
    expect("sub\\..\\x\\", base + "\\x");
    expect("sub/y", base + "\\sub\\y");
    std::string drive = base.substr(0, 2);
    expect((drive + "\\").c_str(), drive + "\\");
    expect((drive + "\\a\\\\b\\..\\").c_str(), drive + "\\a");
    // The \\?\ form is taken literally: a trailing dot or blank stays.
    expect(("\\\\?\\" + base + "\\e. ").c_str(), "\\\\?\\" + base + "\\e. ");
    // Only the separator at the end is dropped. The dot belongs to the name in this form, so "x.\"
    // becomes "x." and not "x".
    expect(("\\\\?\\" + base + "\\x.\\").c_str(), "\\\\?\\" + base + "\\x.");
}

// ---- text ------------------------------------------------------------------

// Every argument, quoted and joined, is split back into itself by the
// system's own rules.
void commandLineQuoting() {
    // The hard cases are backslashes in front of a quote or at the end of an argument that needs
    // quotes, where they would otherwise escape the quote that follows. The empty argument must
    // survive too, or it would vanish between two blanks.
    const std::vector<std::wstring> args = {
        L"C:\\Windows\\explorer.exe", L"/select,", L"C:\\a b\\c.txt", L"", L"plain", L"two  blanks",
        L"tab\there", L"quote\"inside", L"trailing\\", L"trailing space\\", L"\\\\server\\share\\x y\\",
        L"back\\\\\"quote", L"\"", L"\\\"", L"\u00e9t\u00e9 d\u2019hiver",
    };
    const std::vector<std::pair<std::wstring, std::wstring>> exact = {
        {L"/select,", L"/select,"},
        {L"C:\\a b\\c.txt", L"\"C:\\a b\\c.txt\""},
        {L"", L"\"\""},
        {L"a\\ b\\", L"\"a\\ b\\\\\""},
        {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
    };
    for (const auto& [arg, want] : exact)
        check(win::quoteArgument(arg) == want, "quoted form of " + win::toUtf8(arg) + ": " +
                                                   win::toUtf8(win::quoteArgument(arg)));
    // The system splits the first element, the program name, by rules of its own. A plain name
    // takes that place, and the arguments under test start at index 1.
    std::wstring line = L"program.exe";
    for (const auto& a : args) line += L" " + win::quoteArgument(a);
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(line.c_str(), &argc);
    // One more than the list, for the program name in front.
    check(argv && argc == static_cast<int>(args.size()) + 1, "argument count " + std::to_string(argc));
    // Bounded by both counts: when the split gives too few or too many arguments, the count check
    // has failed already and the loop must not read past either list.
    for (int i = 1; argv && i < argc && i <= static_cast<int>(args.size()); ++i)
        check(args[i - 1] == argv[i], "argument " + std::to_string(i) + ": " + win::toUtf8(argv[i]) + " for " +
                                          win::toUtf8(args[i - 1]));
    // CommandLineToArgvW returns the pointers and their texts as one block, which the caller frees
    // with a single LocalFree. A null pointer is accepted there.
    LocalFree(argv);
}

void textConversion() {
    // A lone high surrogate survives the round trip; a pair becomes 4 bytes.
    std::wstring lone = L"a";
    // Added as a number because in a literal \xD800 followed by b would read on as one longer hex
    // escape: b is a hex digit. The split literal in the check below avoids the same trap.
    lone.push_back(static_cast<wchar_t>(0xD800));
    lone += L"b";
    std::string u = win::toUtf8(lone);
    // 0xD800 splits into the bits 1101, 100000 and 000000, which gives ED, A0 and 80. Strict UTF-8
    // forbids this form, but a Windows file name may hold a lone surrogate, and without the form
    // such a name could not be turned back into itself.
    check(u == "a\xED\xA0\x80" "b", "lone surrogate in its three-byte form");
    check(win::toWide(u) == lone, "lone surrogate round trip");
    // 0x1F600 less 0x10000 is 0xF600. Its upper ten bits, 0x3D, make D83D, and its lower ten,
    // 0x200, make DE00.
    std::wstring pair = L"\xD83D\xDE00";  // U+1F600
    check(win::toUtf8(pair) == "\xF0\x9F\x98\x80", "surrogate pair to four bytes");
    check(win::toWide("\xF0\x9F\x98\x80") == pair, "four bytes to a surrogate pair");
    check(win::toWide("\xC3\xA9t\xC3\xA9") == L"\u00e9t\u00e9", "two-byte sequences");
    // Only the bad byte is replaced; its neighbours come through unchanged.
    check(win::toWide("a\xFF" "b") == L"a\uFFFDb", "invalid byte becomes U+FFFD");
    // Read loosely, C0 AF would decode to 0x2F, a slash, and so bring a path separator in by
    // another spelling. Each of the two bytes becomes its own U+FFFD instead.
    check(win::toWide("\xC0\xAF") == L"\uFFFD\uFFFD", "overlong form is rejected");
    // A sequence the text ends in the middle of also gives one U+FFFD per byte, not one for the
    // whole.
    check(win::toWide("\xE2\x82") == L"\uFFFD\uFFFD", "truncated sequence");

    // `whole` is how many leading bytes can be used now without cutting a character in two.
    struct Cut {
        std::string bytes;
        size_t whole;
    };
    // An unfinished sequence at the end is left out: of a F0 9F 98 only the "a" counts, and with
    // the fourth byte, 80, all 5 bytes do. The byte FF counts as usable (2 of 2), since nothing
    // that follows could complete it, and holding it back would mean waiting for ever.
    for (const Cut& c : {Cut{"abc", 3}, Cut{"ab\xC3", 2}, Cut{"ab\xC3\xA9", 4}, Cut{"a\xE2\x82", 1},
                         Cut{"a\xF0\x9F\x98", 1}, Cut{"a\xF0\x9F\x98\x80", 5}, Cut{"a\xFF", 2}, Cut{"", 0}}) {
        check(win::completeUtf8Prefix(c.bytes) == c.whole, "completeUtf8Prefix of " + std::to_string(c.bytes.size()) +
                                                              " bytes ending in " +
                                                              std::to_string(c.bytes.empty() ? 0 : (unsigned char)c.bytes.back()));
    }
}

// ---- standard handles -----------------------------------------------------

void standardHandles() {
    // run.sh starts this program with every stream redirected.
    check(win::stdHandleUsable(STD_OUTPUT_HANDLE), "redirected standard output is usable");
    check(win::stdHandleUsable(STD_ERROR_HANDLE), "redirected standard error is usable");
    // The standard input handle belongs to the whole process, so it is put back at the end:
    // interrupt() asks the same handle for its console mode later on.
    HANDLE saved = GetStdHandle(STD_INPUT_HANDLE);
    // This value and the null handle below are the two answers GetStdHandle has for a stream that
    // is not there, so both must be refused.
    SetStdHandle(STD_INPUT_HANDLE, INVALID_HANDLE_VALUE);
    check(!win::stdHandleUsable(STD_INPUT_HANDLE), "INVALID_HANDLE_VALUE is unusable");
    SetStdHandle(STD_INPUT_HANDLE, nullptr);
    check(!win::stdHandleUsable(STD_INPUT_HANDLE), "a null handle is unusable");
    SetStdHandle(STD_INPUT_HANDLE, saved);
}

// ---- status line -----------------------------------------------------------

void noStatusLineOnAFile() {
    // run.sh gives this program files: nothing to rewrite a line on.
    dh::platform::StatusLine line;
    check(!line.usable(), "standard error in a file counts as a console");
}

// The cells of row `y` of the screen buffer, as a text.
std::wstring rowOf(HANDLE out, SHORT y) {
    // When the query fails, the structure stays zero and the row comes back empty, which the
    // comparison then reports as a wrong row.
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(out, &info);
    // The width is the buffer's, which can be larger than that of the visible window.
    std::wstring row(static_cast<size_t>(info.dwSize.X), L'?');
    DWORD read = 0;
    ReadConsoleOutputCharacterW(out, row.data(), info.dwSize.X, COORD{0, y}, &read);
    // Keeps only the cells really read; without this the filler "?" would pass for screen content.
    row.resize(read);
    return row;
}

// The position counts from the top left of the buffer, not of the window, so its Y can be handed
// to rowOf() as it is.
COORD cursorOf(HANDLE out) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(out, &info);
    return info.dwCursorPosition;
}

std::string narrow(const std::wstring& w) { return win::toUtf8(w); }

// Each way of rewriting the line, read back from the screen buffer: the
// text, the old text's end blanked, the cursor after the text; then the
// line blank and the cursor at its start.
void statusLineInAConsole() {
    // Checks ConsoleLine by its effect: a second handle to the same screen buffer reads back the
    // row and the cursor after each step. The order of the steps matters, since each one has to
    // deal with what the last one left on the row.
    AllocConsole();  // fails when there is one already, which serves as well
    // CONOUT$ names the console's active screen buffer even when standard output is redirected.
    // Read access is needed as well, for reading the cells back.
    HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (out == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(out, &info)) {
        skip("status line in a console", "no console whose screen buffer can be read back");
        return;
    }
    // Taken before the first ConsoleLine exists; the check after the loop compares against it.
    DWORD modeBefore = 0;
    GetConsoleMode(out, &modeBefore);

    const std::string longText = "Scanned 1,234 files in 56 dirs \u00b7 7 matches \u00b7 1.5s";
    const std::wstring wideLong = win::toWide(longText);
    // Each round has a ConsoleLine of its own that ends with the round, so both have been
    // destroyed by the time the console's mode is compared.
    for (bool allowVt : {false, true}) {
        win::ConsoleLine line(allowVt);
        const char* name = allowVt ? "status line: virtual-terminal sequences" : "status line: console calls";
        // Without this the second round would go through the console calls again and be reported
        // as a check of the sequences.
        if (allowVt && line.mode() != win::LineMode::VirtualTerminal) {
            skip(name, "the console takes no virtual-terminal sequences");
            continue;
        }
        run(name, [&] {
            check(line.isOpen(), "the console's screen buffer did not open");
            // Window edges are inclusive, hence the + 1: a window from column 0 to 79 has 80
            // columns. The visible width is wanted here, not the buffer's.
            check(line.columns() == info.srWindow.Right - info.srWindow.Left + 1,
                  "columns " + std::to_string(line.columns()));
            DWORD n = 0;
            // The 9 characters are two line ends of 2 each around the 5 of "above". They leave the
            // cursor at the start of a fresh row, under a line whose text is known.
            WriteConsoleW(out, L"\r\nabove\r\n", 9, &n, nullptr);
            // Read only after the line above has been written, since that moves the cursor and may
            // scroll the buffer. The later steps must stay on this row, or they would be compared
            // with the wrong one.
            const SHORT y = cursorOf(out).Y;
            const std::wstring blanks(static_cast<size_t>(info.dwSize.X), L' ');
            // Wants the text, then blanks up to the buffer's edge, then the cursor right behind
            // the text. The text must be shorter than the row: substr() throws when it is longer,
            // and the cursor needs a column after it. The longest text here takes 49 cells, one
            // for each wide character.
            auto expectRow = [&](const std::wstring& text, const char* step) {
                std::wstring want = text + blanks.substr(text.size());
                std::wstring got = rowOf(out, y);
                check(got == want, std::string(step) + ": row reads \"" + narrow(got) + "\"");
                COORD c = cursorOf(out);
                check(c.Y == y && c.X == static_cast<SHORT>(text.size()),
                      std::string(step) + ": cursor at " + std::to_string(c.X) + "," + std::to_string(c.Y));
            };
            check(static_cast<bool>(line.show(longText)), "show failed");
            expectRow(wideLong, "long text");
            // The earlier text filled columns 0 to 48 and this one fills 0 to 4, so columns 5 to
            // 48 must be blanked or the old ending would show behind "short".
            check(static_cast<bool>(line.show("short")), "show failed");
            expectRow(L"short", "shorter text over it");
            check(static_cast<bool>(line.clear()), "clear failed");
            expectRow(L"", "cleared");
            // rfind() with position 0 tests for a prefix. It shows that rewriting and clearing
            // stayed on their own row.
            check(rowOf(out, static_cast<SHORT>(y - 1)).rfind(L"above", 0) == 0, "the line above was touched");
        });
    }
    run("status line: the console's mode as it was", [&] {
        DWORD modeAfter = 0;
        GetConsoleMode(out, &modeAfter);
        check(modeAfter == modeBefore, "mode " + std::to_string(modeBefore) + " became " + std::to_string(modeAfter));
    });
    run("status line: standard error on the console, unless TERM=dumb", [&] {
        // StatusLine looks at the process's standard error, so the console handle takes its place
        // for this check and the saved one is put back afterwards.
        HANDLE savedErr = GetStdHandle(STD_ERROR_HANDLE);
        SetStdHandle(STD_ERROR_HANDLE, out);
        {
            // The inner blocks end each StatusLine before TERM or the handle changes, so no object
            // lives through a change of what it was made from. This first one counts on TERM not
            // being "dumb" already.
            dh::platform::StatusLine line;
            check(line.usable(), "a console is not taken");
        }
        _putenv("TERM=dumb");
        {
            dh::platform::StatusLine line;
            check(!line.usable(), "TERM=dumb is not heeded");
        }
        // With nothing after the equals sign, _putenv removes the variable.
        _putenv("TERM=");
        SetStdHandle(STD_ERROR_HANDLE, savedErr);
    });
    // Closed only now, because until the check above had ended this handle also stood as the
    // process's standard error.
    CloseHandle(out);
}

// ---- a real tree -----------------------------------------------------------

bool makeDir(const std::wstring& p) { return CreateDirectoryW(p.c_str(), nullptr) != 0; }

// Creates the file or empties an existing one. The time is set after the content, through the same
// handle, because writing would move the last-write time again. The handle is closed on success
// and failure alike, so the file can be opened again straight away.
bool makeFile(const std::wstring& p, const std::string& content, const FILETIME* writeTime = nullptr) {
    HANDLE h = CreateFileW(p.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD n = 0;
    bool ok = WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &n, nullptr) != 0;
    if (writeTime) ok = ok && SetFileTime(h, nullptr, nullptr, writeTime);
    CloseHandle(h);
    return ok;
}

// Needs `root` to exist and to be empty, because the number of entries is checked. It returns
// early when the tree cannot be made or opened, as the rest would only repeat that failure.
void listingOfTree(const std::string& root) {
    const std::wstring wroot = win::extendedPath(root);
    // 2021-06-01T12:34:56.1234567Z as a FILETIME.
    constexpr int64_t kUnix = 1622550896;
    // A FILETIME counts steps of 100 ns from 1601; the last term is the distance from there to
    // 1970. The fraction is 1234567 steps, or 123456700 ns, and the sum is 132670244961234567.
    const uint64_t ticks = static_cast<uint64_t>(kUnix) * 10000000ULL + 1234567ULL + 116444736000000000ULL;
    // The first cast keeps the low 32 bits and the shift brings down the high 32, in the order the
    // structure holds them.
    FILETIME when{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};

    // The chain stops at the first step that fails, and "sub" comes first. The hidden attribute is
    // given in a step of its own, since makeFile() creates plain files.
    bool made = makeDir(wroot + L"\\sub") && makeFile(wroot + L"\\five.txt", "12345", &when) &&
                makeFile(wroot + L"\\hidden.txt", "h") && makeFile(wroot + L"\\\u00e9t\u00e9.txt", "") &&
                SetFileAttributesW((wroot + L"\\hidden.txt").c_str(), FILE_ATTRIBUTE_HIDDEN);
    check(made, "making the tree");
    if (!made) return;

    auto dir = dh::platform::openDir(root);
    check(dir.has_value(), "openDir " + root + (dir ? "" : ": " + dir.error().text()));
    if (!dir) return;
    dh::platform::Listing listing;
    auto st = dh::platform::readDir(*dir, root, listing);
    check(st.has_value(), "readDir");
    std::map<std::string, size_t> byName;
    // Keeps the index and not the entry, because entryInfo() wants the position in the listing.
    // The order in which the system lists the names then does not matter.
    for (size_t i = 0; i < listing.entries.size(); ++i) byName[std::string(listing.entries[i].name)] = i;
    check(byName.size() == 4 && !byName.count(".") && !byName.count(".."),
          "four entries, without . and ..: got " + std::to_string(byName.size()));
    check(listing.infos.size() == listing.entries.size(), "one info per entry");

    // Looked up with count() first: operator[] would add a missing name with index 0, and the
    // checks would then judge some other entry.
    if (byName.count("five.txt")) {
        size_t i = byName["five.txt"];
        auto info = dh::platform::entryInfo(*dir, listing, i, root + "\\five.txt");
        check(info && info->size == 5, "size of five.txt from the listing");
        // All seven digits of the time must survive. A conversion through whole seconds,
        // milliseconds or microseconds would lose the final 700 ns.
        check(info && info->mtime.set && info->mtime.sec == kUnix && info->mtime.nsec == 123456700,
              "last-write time of five.txt: " + (info ? std::to_string(info->mtime.sec) + "." +
                                                            std::to_string(info->mtime.nsec)
                                                      : std::string("none")));
        check(listing.entries[i].flags == 0, "five.txt is a plain file: " + flagsText(listing.entries[i].flags));
    }
    if (byName.count("sub")) {
        uint8_t f = listing.entries[byName["sub"]].flags;
        check(f == k::Directory, "sub is a directory: " + flagsText(f));
        auto info = dh::platform::entryInfo(*dir, listing, byName["sub"], root + "\\sub");
        check(info && info->size == 0, "a directory's size is 0");
    }
    if (byName.count("hidden.txt"))
        check(listing.entries[byName["hidden.txt"]].flags == k::Hidden, "hidden.txt carries the hidden flag");
    check(byName.count("\xC3\xA9t\xC3\xA9.txt") == 1, "non-ASCII name comes back as UTF-8");

    // Fresh look-ups.
    auto five = dh::platform::lookupPath(root + "\\five.txt");
    check(five && five->size == 5 && five->mtime.sec == kUnix, "lookupPath of a file");
    auto sub = dh::platform::lookupPath(root + "\\sub");
    check(sub && (sub->flags & k::Directory), "lookupPath of a directory");
    auto missing = dh::platform::lookupPath(root + "\\missing");
    // The message must hold the full path, not only the system's reason, so that whoever reads it
    // knows which path failed.
    check(!missing && missing.error().text().find(root + "\\missing") != std::string::npos,
          "lookupPath of a missing path fails naming it: " + (missing ? std::string("found") : missing.error().text()));

    // Identity keys: the same directory through two ways, another directory.
    // (Paths are opened literally, so ".." would name an entry: the second way
    // goes through the parent's handle.)
    auto parent = dh::platform::openDir(root.substr(0, root.rfind('\\')));
    // Splits `root` at its last backslash: the part before it was opened as the parent, and the
    // part after it is the single element to open there.
    auto again = parent ? dh::platform::openDirAt(*parent, root.substr(root.rfind('\\') + 1),
                                                  dh::platform::Links::Refuse)
                        : dh::Expected<dh::platform::Dir>(std::unexpected(parent.error()));
    auto subDir = dh::platform::openDirAt(*dir, "sub", dh::platform::Links::Refuse);
    auto k1 = dh::platform::dirKey(*dir);
    // A directory that did not open is turned into an error value, so the comparisons below fail
    // with a message instead of reading a directory that is not there.
    auto k2 = again ? dh::platform::dirKey(*again) : dh::Expected<std::string>(std::unexpected(dh::Error("x")));
    auto k3 = subDir ? dh::platform::dirKey(*subDir) : dh::Expected<std::string>(std::unexpected(dh::Error("x")));
    check(k1 && k2 && *k1 == *k2, "same key for the same directory: " + (k1 ? *k1 : k1.error().text()) + " and " +
                                      (k2 ? *k2 : k2.error().text()));
    check(k1 && k3 && *k1 != *k3, "different keys for different directories");
    // The key is the wide id where the file system gives one, else the
    // 64-bit index: the form follows what the handle answers.
    if (k1) {
        FILE_ID_INFO idInfo;
        HANDLE h = reinterpret_cast<HANDLE>(dir->handle());
        // Puts the question to the very handle the key was made from. `id` is filled only when the
        // call succeeds, and the form then also depends on usableFileId(): an id that was
        // delivered but is not usable still means the "ix:" form.
        const bool wide = GetFileInformationByHandleEx(h, FileIdInfo, &idInfo, sizeof idInfo);
        std::array<uint8_t, 16> id{};
        if (wide) std::memcpy(id.data(), idInfo.FileId.Identifier, 16);
        const char* form = wide && dh::platform::usableFileId(id) ? "id:" : "ix:";
        check(k1->rfind(form, 0) == 0, "key " + *k1 + " has the form " + form);
        // A note for the reader of the output, not a result: it goes to standard output with a
        // leading "#" and counts neither as passed nor as failed.
        std::printf("# directory identity under this system: %s\n", k1->c_str());
    }

    // Opening below an open directory, by one element or by a path.
    for (dh::platform::Links links : {dh::platform::Links::Refuse, dh::platform::Links::Follow}) {
        // "sub" is no link, so refusing and following links must lead to the same directory. Equal
        // keys prove that, where a successful open alone would not.
        auto below = dh::platform::openDirBelow(*dir, "sub", links);
        auto kb = below ? dh::platform::dirKey(*below) : dh::Expected<std::string>(std::unexpected(below.error()));
        check(kb && k3 && *kb == *k3, "openDirBelow reaches sub: " + (kb ? *kb : kb.error().text()));
    }
    // An empty answer means that there is no limit, unlike a number, which would say how many
    // handles are left.
    check(!dh::platform::handlesLeft().has_value(), "no limit on open handles");

    auto notThere = dh::platform::openDir(root + "\\missing");
    check(!notThere, "opening a missing directory fails");
}

// `root` must exist already, as each directory is made inside the one before it.
void longPaths(const std::string& root) {
    // Nest directories until the path is well past MAX_PATH (260).
    std::string path = root;
    const std::string part(40, 'd');
    // A round adds 41 characters, the separator and 40 letters, so the final length lies between
    // 400 and 440. From a root of 60 characters, eight rounds reach 388 and the ninth 429.
    while (path.size() < 400) {
        path += "\\" + part;
        // The extended form is what lets the system call go beyond MAX_PATH. The platform
        // functions further down get the plain path and have to cope with its length themselves.
        if (!makeDir(win::extendedPath(path))) {
            check(false, "making " + std::to_string(path.size()) + "-character path");
            return;
        }
    }
    check(makeFile(win::extendedPath(path + "\\deep.txt"), "abc"), "making the deep file");
    auto dir = dh::platform::openDir(path);
    check(dir.has_value(), "openDir of a " + std::to_string(path.size()) + "-character path");
    if (!dir) return;
    dh::platform::Listing listing;
    check(dh::platform::readDir(*dir, path, listing).has_value() && listing.entries.size() == 1 &&
              listing.entries[0].name == "deep.txt",
          "listing beyond MAX_PATH");
    auto base = dh::platform::openDir(root);
    if (base) {
        for (dh::platform::Links links : {dh::platform::Links::Refuse, dh::platform::Links::Follow}) {
            // The + 1 skips the separator, so the argument is a relative path of several elements,
            // unlike the single name used in the listing check.
            auto below = dh::platform::openDirBelow(*base, path.substr(root.size() + 1), links);
            dh::platform::Listing deep;
            check(below && dh::platform::readDir(*below, path, deep).has_value() && deep.entries.size() == 1,
                  "openDirBelow beyond MAX_PATH" + (below ? std::string() : ": " + below.error().text()));
        }
    }
    auto info = dh::platform::lookupPath(path + "\\deep.txt");
    check(info && info->size == 3, "lookupPath beyond MAX_PATH");
    // "x" does not exist there. The added elements must cancel out as text and give back the path
    // unchanged.
    auto abs = dh::platform::absolutePath(path + "\\.\\x\\..");
    check(abs && *abs == path, "absolutePath beyond MAX_PATH");
}

// Opening relative to a held parent goes through the parent's handle, not
// its path: after the parent has been renamed, its subdirectory still opens,
// and it is the same directory (it lists the same file).
void relativeOpen(const std::string& root) {
    const std::string before = root + "\\before", after = root + "\\after";
    // Makes `root` too, since main() does not create this folder beforehand. Parents come before
    // children because CreateDirectoryW makes only the last element of a path.
    check(makeDir(win::extendedPath(root)) && makeDir(win::extendedPath(before)) &&
              makeDir(win::extendedPath(before + "\\sub")) &&
              makeFile(win::extendedPath(before + "\\sub\\marker.txt"), "m"),
          "making the tree");
    // Has to be opened before the rename: the handle, still held, is the only way left to the
    // directory that does not use its new name.
    auto parent = dh::platform::openDir(before);
    check(parent.has_value(), "opening the parent");
    if (!parent) return;
    // Windows renames a directory that is held open only when its handle was opened with delete
    // sharing, so a failure here can point at the way openDir() opens directories.
    if (!MoveFileExW(win::extendedPath(before).c_str(), win::extendedPath(after).c_str(), 0)) {
        check(false, "renaming the held parent: error " + std::to_string(GetLastError()));
        return;
    }
    // Rules out the wrong explanation for success below: if the old path still opened, openDirAt()
    // could have gone through the path after all.
    check(!dh::platform::openDir(before).has_value(), "the old path is gone");
    for (dh::platform::Links links : {dh::platform::Links::Refuse, dh::platform::Links::Follow}) {
        auto at = dh::platform::openDirAt(*parent, "sub", links);
        dh::platform::Listing listing;
        // A failed open is passed on as the status, so its reason reaches the message and
        // readDir() is not called without a directory.
        dh::Status read =
            at ? dh::platform::readDir(*at, after + "\\sub", listing) : dh::Status(std::unexpected(at.error()));
        check(read && listing.entries.size() == 1 && listing.entries[0].name == "marker.txt",
              "openDirAt below the renamed parent" + (read ? std::string() : ": " + read.error().text()));
    }
}

// ---- reveal in Explorer ------------------------------------------------------

void revealPlans() {
    using K = win::RevealCall::Kind;
    // 3 characters for the drive root, 252 for the name and 4 for the ending make 259; the next
    // path has one more. MAX_PATH counts the closing null, so 259 is the longest path that fits
    // within it.
    const std::wstring at259 = L"C:\\" + std::wstring(252, L'n') + L".txt";   // 259 characters
    const std::wstring at260 = L"C:\\" + std::wstring(253, L'n') + L".txt";   // MAX_PATH
    // `path` is what the plan should hold once any prefix it can do without is gone. `commandLine`
    // is empty in the rows that go to the shell, since no program is started for them.
    struct Case {
        const char* what;
        std::wstring windowsDir, in;
        K kind;
        std::wstring path, commandLine;
    };
    // On the command line the quotes enclose the path alone, and /select, stays outside them, so
    // commas in a name do not end it. The rows for the shell cover paths of 260 characters,
    // elements ending in a dot or blank, a drive root and a volume name. The volume name keeps its
    // prefix because there is no drive or share form to write it in.
    const Case cases[] = {
        {"commas and blanks stay inside the quotes", L"C:\\windows", L"C:\\a, b\\x,y z.txt", K::Command,
         L"C:\\a, b\\x,y z.txt", L"\"C:\\windows\\explorer.exe\" /select,\"C:\\a, b\\x,y z.txt\""},
        {"a Windows folder given with a trailing separator", L"D:\\Win\\", L"C:\\f", K::Command, L"C:\\f",
         L"\"D:\\Win\\explorer.exe\" /select,\"C:\\f\""},
        {"a leading dash inside an absolute path", L"C:\\windows", L"C:\\-x,-y", K::Command, L"C:\\-x,-y",
         L"\"C:\\windows\\explorer.exe\" /select,\"C:\\-x,-y\""},
        {"non-ASCII as it is", L"C:\\windows", L"C:\\caf\u00e9 \u20ac\\\U0001F600.txt", K::Command,
         L"C:\\caf\u00e9 \u20ac\\\U0001F600.txt",
         L"\"C:\\windows\\explorer.exe\" /select,\"C:\\caf\u00e9 \u20ac\\\U0001F600.txt\""},
        {"a \\\\?\\ drive path goes without its prefix", L"C:\\windows", L"\\\\?\\C:\\x\\y", K::Command, L"C:\\x\\y",
         L"\"C:\\windows\\explorer.exe\" /select,\"C:\\x\\y\""},
        {"a \\\\?\\UNC path becomes a share path", L"C:\\windows", L"\\\\?\\UNC\\srv\\share\\f", K::Command,
         L"\\\\srv\\share\\f", L"\"C:\\windows\\explorer.exe\" /select,\"\\\\srv\\share\\f\""},
        {"259 characters still on the command line", L"C:\\windows", at259, K::Command, at259,
         L"\"C:\\windows\\explorer.exe\" /select,\"" + at259 + L"\""},
        {"MAX_PATH characters go to the shell", L"C:\\windows", at260, K::ShellSelect, at260, L""},
        {"a long \\\\?\\ path goes to the shell without its prefix", L"C:\\windows", L"\\\\?\\" + at260,
         K::ShellSelect, at260, L""},
        {"an element ending in a dot goes to the shell", L"C:\\windows", L"\\\\?\\C:\\dot.\\f", K::ShellSelect,
         L"C:\\dot.\\f", L""},
        {"an element ending in a blank goes to the shell", L"C:\\windows", L"C:\\blank \\f", K::ShellSelect,
         L"C:\\blank \\f", L""},
        {"a drive root goes to the shell", L"C:\\windows", L"C:\\", K::ShellSelect, L"C:\\", L""},
        {"a volume name goes to the shell", L"C:\\windows", L"\\\\?\\Volume{0}\\f", K::ShellSelect,
         L"\\\\?\\Volume{0}\\f", L""},
    };
    for (const Case& c : cases) {
        win::RevealCall got = win::planReveal(c.windowsDir, c.in);
        check(got.kind == c.kind, std::string(c.what) + ": wrong kind");
        check(got.path == c.path, std::string(c.what) + ": path " + win::toUtf8(got.path));
        check(got.commandLine == c.commandLine, std::string(c.what) + ": command line " + win::toUtf8(got.commandLine));
        if (c.kind == K::Command) {
            // Split as a program splits its command line, the quotes go and
            // the path stays whole behind /select,.
            int argc = 0;
            LPWSTR* argv = CommandLineToArgvW(got.commandLine.c_str(), &argc);
            check(argv && argc == 2 && std::wstring(argv[0]) == got.program &&
                      std::wstring(argv[1]) == L"/select," + c.path,
                  std::string(c.what) + ": split into " + std::to_string(argc) + " arguments");
            LocalFree(argv);
        }
    }
}

// Reads the records the stand-in Explorer has made since `seen`, waiting
// up to ten seconds for `want` of them.
std::vector<std::string> newRecords(const std::wstring& file, size_t seen, size_t want) {
    // Reads the whole file anew on each try, 100 tries with 100 ms between them; a file that does
    // not exist yet counts as no records. With `seen` and `want` both 0 the first try is enough,
    // which gives the present count without waiting. Records beyond `want` are returned too, so a
    // second, unwanted start can be noticed.
    std::vector<std::string> lines;
    for (int i = 0; i < 100; ++i) {
        lines.clear();
        if (FILE* f = _wfopen(file.c_str(), L"rb")) {
            char buf[70000];
            while (std::fgets(buf, sizeof buf, f)) lines.emplace_back(buf);
            std::fclose(f);
        }
        if (lines.size() >= seen + want) break;
        Sleep(100);
    }
    return lines.size() > seen ? std::vector<std::string>(lines.begin() + static_cast<long>(seen), lines.end())
                               : std::vector<std::string>{};
}

// The record of one start: the JSON list of its arguments.
std::string recordOf(const std::vector<std::string>& args) {
    // Escapes only quotes and backslashes and copies other bytes as they are, so UTF-8 names stay
    // readable. The single argument /select,C:\f gives ["/select,C:\\f"] and a line end, which
    // fgets() also keeps on the lines compared with it.
    std::string line = "[";
    for (size_t i = 0; i < args.size(); ++i) {
        line += i ? ",\"" : "\"";
        for (char c : args[i]) {
            if (c == '"' || c == '\\') line.push_back('\\');
            line.push_back(c);
        }
        line += "\"";
    }
    return line + "]\n";
}

// Calls run() or skip() itself, so main() must not wrap it in run(): a skip would then be followed
// by an ok line.
void revealStarts(const std::string& base) {
    wchar_t file[1024];
    if (!GetEnvironmentVariableW(L"DIRHOUND_RECORD_FILE", file, 1024)) {
        skip("reveal starts Explorer from the Windows folder", "DIRHOUND_RECORD_FILE not set");
        return;
    }
    run("reveal starts Explorer from the Windows folder with the whole path", [&] {
        const std::string dir = base + "\\reveal, here";
        CreateDirectoryW(win::toWide(dir).c_str(), nullptr);
        // The relative case below is resolved against this folder. The change holds for the whole
        // process, so the check of absolute paths, which sets its own folder, is not disturbed by
        // coming earlier.
        SetCurrentDirectoryW(win::toWide(dir).c_str());
        struct Case {
            const char* what;
            std::string given, shown;
        };
        // Only the folder is created, none of the files: what counts is the argument handed over.
        // `shown` differs from `given` just in the relative row, where a leading dash must not
        // reach Explorer as the start of the path.
        const Case cases[] = {
            {"commas and blanks", dir + "\\a, b.txt", dir + "\\a, b.txt"},
            {"a relative path with a leading dash, made absolute", "-x,y.txt", dir + "\\-x,y.txt"},
            {"non-ASCII", dir + "\\caf\xC3\xA9 \xE2\x82\xAC.txt", dir + "\\caf\xC3\xA9 \xE2\x82\xAC.txt"},
            {"a path that does not exist", dir + "\\missing\\x.txt", dir + "\\missing\\x.txt"},
        };
        for (const Case& c : cases) {
            // Counted before the start, so that records of earlier cases are passed over when the
            // new one is fetched.
            size_t seen = newRecords(file, 0, 0).size();
            dh::Status st = dh::shell::revealInFileManager(c.given);
            check(st.has_value(), std::string(c.what) + ": " + (st ? "" : st.error().text()));
            // The record is written by another process, possibly after the call has returned,
            // hence the wait inside newRecords().
            auto got = newRecords(file, seen, 1);
            const std::string want = recordOf({"/select," + c.shown});
            check(got.size() == 1 && got[0] == want,
                  std::string(c.what) + ": recorded " + (got.empty() ? "nothing" : got[0]) + ", want " + want);
        }
    });
    // Wine's shell folders stop at MAX_PATH, and its SHOpenFolderAndSelectItems
    // did not return in a prefix without a desktop: the shell's route is
    // checked by its choice in the table above only.
    skip("reveal of a path beyond MAX_PATH through the shell",
         "Wine's shell folders stop at MAX_PATH and its selection call does not return without a desktop");
}

// ---- local time ------------------------------------------------------------

void localTime() {
    // run.sh sets TZ=Europe/Berlin for this program: CET in winter, CEST in
    // summer, by the rules of each date.
    char tz[64] = {};
    // Only whether the variable is set matters; its value is not looked at.
    if (GetEnvironmentVariableA("DIRHOUND_TEST_TZ", tz, sizeof tz) == 0) {
        skip("local time", "DIRHOUND_TEST_TZ not set");
        return;
    }
    // Both dates are asked in one run, so an implementation that used today's offset for any date
    // would fail one of them, whatever the season. The offsets are seconds east of UTC: one hour
    // and two.
    run("utcOffsetAt follows daylight saving time", [] {
        int32_t winter = dh::platform::utcOffsetAt(1610000000);  // 2021-01-07
        int32_t summer = dh::platform::utcOffsetAt(1625000000);  // 2021-06-29
        check(winter == 3600, "winter offset " + std::to_string(winter));
        check(summer == 7200, "summer offset " + std::to_string(summer));
    });
}

// ---- interrupt -------------------------------------------------------------

void interrupt() {
    // Needs a console to send the event through; under Wine with redirected
    // streams there may be none.
    if (!AllocConsole() && GetConsoleWindow() == nullptr) {
        DWORD mode;
        // The last sign of a console: no new one could be made and there is no console window, but
        // standard input may still be connected to one.
        if (!GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode)) {
            skip("Ctrl+C", "no console to raise a console control event in");
            return;
        }
    }
    // A manual-reset event, so it stays signalled even when the handler runs before the wait
    // begins.
    HANDLE fired = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Windows runs console handlers on a thread of its own, hence the interlocked increment. This
    // and the event are declared outside the block because the callback refers to them for as long
    // as the watch lives.
    LONG count = 0;
    bool sent;
    {
        dh::platform::InterruptWatch watch([&] {
            InterlockedIncrement(&count);
            SetEvent(fired);
        });
        // Group 0 sends the event to every process that shares the console, this one included. The
        // watch must therefore be in place first, or the default handling would end the program.
        sent = GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0;
        if (sent) {
            // A timeout is not reported here; it shows up below as a count of 0.
            WaitForSingleObject(fired, 5000);
            // Later interrupts are absorbed: the process lives on, onFirst
            // does not run again.
            GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
            GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0);
            // The events are delivered asynchronously. The pause, with the watch still alive,
            // gives a wrong second call of the callback time to be counted.
            Sleep(300);
        }
    }
    if (!sent) {
        skip("Ctrl+C", "GenerateConsoleCtrlEvent is refused here");
        return;
    }
    run("the first Ctrl+C runs onFirst once, later ones are absorbed", [&] {
        check(count == 1, "onFirst ran " + std::to_string(count) + " times");
    });
}

// ---- a thread's scratch objects ------------------------------------------

// Knows whether it is released whole: here thread-local storage is emulated
// and freed at thread exit before thread-local destructors would run.
struct ScratchProbe {
    // Copied and compared with its closing null. An object whose block was handed out again and
    // written over no longer matches it.
    static constexpr char kWhole[] = "a whole scratch object";
    char text[sizeof kWhole];
    // Shared by all the threads, unlike the probe itself, and still there after they have ended,
    // so the totals can be read at the end.
    static inline std::atomic<int> made{0}, whole{0}, broken{0};
    ScratchProbe() {
        std::memcpy(text, kWhole, sizeof kWhole);
        ++made;
    }
    // Counts itself as whole or broken from what its memory holds at that moment. Release too
    // late, after the memory has gone back to the heap, is what would make it broken.
    ~ScratchProbe() { (std::memcmp(text, kWhole, sizeof kWhole) == 0 ? whole : broken)++; }
};

void threadScratchRelease() {
    // Short threads one after another, allocating as they go, as the
    // searches of a window do: the heap hands freed blocks out again.
    constexpr int kThreads = 200;
    // Each thread is joined before the next one starts, so a block freed by one can be reused by
    // the next.
    for (int i = 0; i < kThreads; ++i) {
        auto t = dh::startThread([] {
            // The call alone makes this thread's probe; nothing needs to be done with the object.
            dh::threadScratch<ScratchProbe>();
            // Texts of 40 characters are too long for the usual small-string buffers, so each
            // takes a heap block that may be one freed earlier.
            std::vector<std::string> churn(16, std::string(40, 'x'));
        });
        if (!t) {
            check(false, "no thread: " + t.error().text());
            return;
        }
        // Allocates while the thread may be ending, before the join: a block released too early
        // can be filled with "y" before the probe's destructor looks at it.
        std::vector<std::string> churn(16, std::string(40, 'y'));
        t->join();
    }
    // The three numbers catch different faults: `made` must be one object per thread, `whole`
    // falls short when an object is never released, and `broken` counts those released after their
    // memory was overwritten.
    check(ScratchProbe::made == kThreads && ScratchProbe::whole == kThreads && ScratchProbe::broken == 0,
          "made " + std::to_string(ScratchProbe::made) + ", released whole " + std::to_string(ScratchProbe::whole) +
              ", released broken " + std::to_string(ScratchProbe::broken));
}

void watchedWakes() {
    // std::atomic::wait lost wake-ups with this library; Watched must not.
    // A lost one hangs here, and run.sh's time limit reports it.
    constexpr int kRounds = 20000;
    // A round is one move by each side, so 20000 rounds must reach 40000.
    const int reached = dh::test::watchedPingPong(kRounds);
    check(reached == 2 * kRounds, "reached " + std::to_string(reached));
}

}  // namespace

// Has two modes: the console checks alone, reported to a file, or everything else, reported to
// standard output. Exit status 1 means a failed check in both; 2 means that the report file could
// not be opened.
int main(int argc, char** argv) {
    // "console REPORT": only the checks that need a console, run.sh starts
    // them on a terminal, which Wine turns into one.
    if (argc == 3 && std::string(argv[1]) == "console") {
        // Must come before the first check, because run(), check() and skip() write through
        // `report`, and standard output here is the screen being tested.
        report = std::fopen(argv[2], "w");
        if (!report) return 2;
        statusLineInAConsole();
        std::fprintf(report, "%s\n", failures ? "console checks FAILED" : "console checks passed");
        std::fclose(report);
        return failures ? 1 : 0;
    }

    wchar_t tmp[MAX_PATH];
    DWORD n = GetTempPathW(MAX_PATH, tmp);
    // GetTempPathW ends its answer with a backslash, which cleanPath() drops before the next one
    // is added. The process id and the tick count keep the folders of different runs apart.
    std::string base = win::cleanPath(win::toUtf8(std::wstring(tmp, n))) + "\\dirhound-platform-test-" +
                       std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount64());
    // The results are not looked at: a folder that could not be made shows up as failures in the
    // checks that use it. The base must come before the two folders inside it.
    CreateDirectoryW(win::toWide(base).c_str(), nullptr);
    CreateDirectoryW(win::toWide(base + "\\tree").c_str(), nullptr);
    CreateDirectoryW(win::toWide(base + "\\long").c_str(), nullptr);

    run("a thread's scratch objects are released whole by the thread", threadScratchRelease);
    run("a watched value wakes its waiter every time", watchedWakes);
    run("classification of attributes and reparse tags", classification);
    run("path cleaning and joining", pathCleaning);
    // Leaves the process in `base`. The tree checks after it are not affected, since they are
    // given absolute paths.
    run("absolute paths", [&] { absolutePaths(base); });
    run("UTF-8 and UTF-16 conversion", textConversion);
    run("command-line quoting", commandLineQuoting);
    run("standard handles", standardHandles);
    run("no status line on a file", noStatusLineOnAFile);
    run("listing, look-ups and identity keys", [&] { listingOfTree(base + "\\tree"); });
    run("paths longer than MAX_PATH", [&] { longPaths(base + "\\long"); });
    run("opening relative to a renamed parent", [&] { relativeOpen(base + "\\rename"); });
    run("reveal: the call for each path", revealPlans);
    // This and the two calls after it are made without run() because they decide by themselves
    // whether to run or to skip.
    revealStarts(base);
    localTime();
    interrupt();

    std::printf("%s\n", failures ? "platform checks FAILED" : "platform checks passed");
    // The tree is left to run.sh, which removes its whole temporary folder.
    return failures ? 1 : 0;
}
