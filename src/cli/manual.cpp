/*
 * Holds two fixed texts as views of string literals, which live as long as the program, so nothing
 * is built at run time. The manual is a raw string: quotes and backslashes print as typed, and the
 * `\\` in the -regex example stays two characters. Its MANUAL delimiter is needed because the text
 * itself holds `)"`, after `(?i)`, which would end a plain raw string. The text starts right after
 * the opening parenthesis and closes on a new line, so it has no blank first line but ends in a
 * line feed. Option names are typed by hand and must follow newFlagSet.
 */
#include "cli/manual.h"

namespace dh {

// The header's extern declaration must come first: a const at namespace scope is otherwise local
// to its file, and uses from other files would fail to link. The compiler joins the adjacent
// literals, so the line feed after the first is the only one; a caller that wants the hint to end
// its line adds the last itself. Angle brackets mark what is required and square brackets what is
// optional, which matches parseOptions: one positional argument is the root, two are root and
// name, and none or three fail unless -version is given. A change to that rule belongs in both
// places.
const std::string_view kUsageHint =
    "Usage: dirhound [options] <root> [name]\n"
    "Run 'dirhound --help' for the manual.";

// Options stand at column 5, descriptions at column 25; no line is wider
// than 80 columns.
const std::string_view kManual = R"MANUAL(NAME
    dirhound - fast parallel search for files and directories by name

USAGE
    dirhound [options] <root> [name]

    Searches the root directory and everything below it. Without any
    criteria every file matches, as with "dir /s /b". There is no index and
    no background service, so a result is never stale.

    Options may come before or after the root and may be written with one
    or two dashes: -json and --json are the same. Everything after a bare
    "--" is taken literally.

ARGUMENTS
    <root>              The directory to search. It must exist.
    [name]              The same as -name. Giving both is an error.

WHAT TO MATCH
    Every criterion that is set must match; the values inside one criterion
    are alternatives. Case is ignored everywhere except in -regex.

    -name text          Part of the file name. With "*" or "?" it is a
                        pattern for the whole name instead: "app*.exe" finds
                        app.exe too, as a star also matches nothing.
    -ext list           Comma-separated extensions, with or without the dot
                        (txt,.md). Only the last extension counts: tar.gz
                        never matches; use gz.
    -glob list          Comma-separated name patterns with "*", "?" and
                        bracketed character ranges such as [0-9].
    -regex expr         A regular expression in RE2 syntax, matched against
                        the full absolute path. Begin it with "(?i)" to
                        ignore case.
    -type kind          What to report: file (the default), dir or all.

WHERE TO LOOK
    -exclude list       Comma-separated directory names or patterns not to
                        enter, such as node_modules,.git,target.
    -skip-hidden        Skip hidden and system files and directories.
    -follow             Follow symbolic links and junctions, which are
                        skipped by default. Loops are detected, so the
                        search always ends.

OUTPUT
    -size               Print the size and modification time before each
                        path.
    -json               Print one JSON object per match (JSON Lines) with
                        the keys "path", "is_dir", "size" and "mod_time".
    -max-results n      Stop after n matches; 0, the default, means no
                        limit. With several workers, which n matches are
                        returned can vary.
    -quiet              Print matches only: no first line, no summary.

    Matches go to standard output, sorted by path. The program line and the
    summary go to standard error, so pipes and redirections receive matches
    only. In the summary, "unreadable" counts directories that could not be
    opened, such as on access denied; "skipped" counts links and excluded
    or hidden entries.

PERFORMANCE
    -workers n          Directories read in parallel. The default is the
                        number of processor cores minus one. On a hard disk
                        or a network drive, 4 is suggested.

OTHER
    -h, --help          Print this manual.
    -version            Print the version.

EXAMPLES
    dirhound C:\Users\me report
        Files whose name contains "report", in any case.
    dirhound D:\photos "IMG_20??*.jpg" -size
        Photos by name pattern, with size and modification time.
    dirhound . -ext cs,xaml -exclude bin,obj
        C# and XAML sources, without the build output directories.
    dirhound C:\logs -glob "*.log,*.txt" -max-results 20
        The first 20 log or text files.
    dirhound C:\ -regex "(?i)\\invoices\\.*\.pdf$"
        PDF files anywhere below a directory named invoices, in any case.
    dirhound C:\src -type dir -name node_modules
        Directories named node_modules.
    dirhound C:\data -json -quiet | ConvertFrom-Json | Where-Object size -gt 1MB
        Files over 1 MB, filtered in PowerShell.

EXIT CODES
    0   The search finished, whether or not anything matched. Unreadable
        directories are counted in the summary and do not fail the run.
    1   A bad option or pattern, a missing root, or a failure to write the
        output.
)MANUAL";

}  // namespace dh
