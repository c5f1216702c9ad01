// Writes the manual page dirhound(1) from the manual that --help prints, so
// the two never drift apart. The manual's layout rules carry its structure:
// section titles at the left margin, body text at column 5, option entries
// with the description at column 25, examples as a command line followed by
// an explanation at column 9, exit codes as a number and text at column 9.
//
//   dirhound-manpage <output> <date> [see-also...]
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/product.h"
#include "cli/manual.h"

namespace {

struct Section {
    std::string title;
    std::vector<std::string> lines;
};

// Where each section of the manual goes on the page: the page's own
// section and, for the option groups, a subsection of it.
struct Placement {
    std::string_view manual;
    std::string_view page;
    std::string_view subsection;
};
constexpr Placement kPlacements[] = {
    {"NAME", "NAME", ""},
    {"USAGE", "DESCRIPTION", ""},  // its first paragraph is the SYNOPSIS
    {"ARGUMENTS", "DESCRIPTION", "Arguments"},
    {"WHAT TO MATCH", "OPTIONS", "What to match"},
    {"WHERE TO LOOK", "OPTIONS", "Where to look"},
    {"OUTPUT", "OPTIONS", "Output"},
    {"PERFORMANCE", "OPTIONS", "Performance"},
    {"OTHER", "OPTIONS", "Other"},
    {"EXIT CODES", "EXIT STATUS", ""},
    {"EXAMPLES", "EXAMPLES", ""},
};
// The order of the page's sections (man-pages(7)); a manual section not
// placed above keeps its title and stands after OPTIONS.
constexpr std::string_view kPageOrder[] = {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "",
                                           "EXIT STATUS", "EXAMPLES", "SEE ALSO"};

std::vector<Section> splitSections(std::string_view manual) {
    std::vector<Section> sections;
    size_t start = 0;
    while (start < manual.size()) {
        size_t end = manual.find('\n', start);
        if (end == std::string_view::npos) end = manual.size();
        std::string line(manual.substr(start, end - start));
        start = end + 1;
        if (!line.empty() && line[0] != ' ')
            sections.push_back({line, {}});
        else if (!sections.empty())
            sections.back().lines.push_back(line);
    }
    for (Section& s : sections)
        while (!s.lines.empty() && s.lines.back().empty()) s.lines.pop_back();
    return sections;
}

size_t indentOf(std::string_view line) {
    size_t n = line.find_first_not_of(' ');
    return n == std::string_view::npos ? line.size() : n;
}

// Escapes text for a roff text line: backslashes, dashes (so options can be
// copied as typed), characters outside ASCII, and a leading control
// character.
std::string escape(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-') {
            out += "\\-";
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // One UTF-8 sequence as \[uXXXX].
            int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
            unsigned cp = c & (0x3F >> extra);
            for (int k = 0; k < extra && i + 1 < text.size(); ++k) cp = (cp << 6) | (text[++i] & 0x3F);
            char buf[16];
            std::snprintf(buf, sizeof buf, "\\[u%04X]", cp);
            out += buf;
        }
    }
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
    return out;
}

std::string_view trim(std::string_view s) {
    size_t b = s.find_first_not_of(' ');
    if (b == std::string_view::npos) return {};
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// "-name text" -> bold option, italic argument; "<root>" -> italic root;
// "[name]" -> [italic name].
std::string formatTerm(std::string_view term) {
    std::string out;
    size_t i = 0;
    while (i < term.size()) {
        size_t end = term.find(' ', i);
        if (end == std::string_view::npos) end = term.size();
        std::string_view word = term.substr(i, end - i);
        std::string_view tail;
        if (word.ends_with(',')) {
            tail = ",";
            word.remove_suffix(1);
        }
        if (!out.empty()) out += ' ';
        if (word.starts_with('-') || word == dh::product::name) {
            out += "\\fB" + escape(word) + "\\fR";
        } else if (word.size() > 2 && word.front() == '<' && word.back() == '>') {
            out += "\\fI" + escape(word.substr(1, word.size() - 2)) + "\\fR";
        } else if (word.size() > 2 && word.front() == '[' && word.back() == ']') {
            out += "[\\fI" + escape(word.substr(1, word.size() - 2)) + "\\fR]";
        } else {
            out += "\\fI" + escape(word) + "\\fR";
        }
        out += tail;
        i = end + 1;
    }
    return out;
}

// Turns a section's body into roff. Blocks are separated by empty lines or
// recognised by their columns.
std::string renderBody(const std::vector<std::string>& lines) {
    std::string out;
    bool inParagraph = false;
    // A paragraph break, except right after a heading, where it is implied.
    auto newParagraph = [&] {
        if (!out.empty()) out += ".PP\n";
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (trim(line).empty()) {
            inParagraph = false;
            continue;
        }
        std::string_view text = trim(line);
        const size_t indent = indentOf(line);
        auto continuation = [&](size_t column) {
            while (i + 1 < lines.size() && !trim(lines[i + 1]).empty() && indentOf(lines[i + 1]) == column)
                out += escape(trim(lines[++i])) + "\n";
        };
        // An entry with its description at column 25: an option or argument.
        if (indent == 4 && (text[0] == '-' || text[0] == '<' || text[0] == '[')) {
            std::string_view term = text, description;
            if (line.size() > 24 && line[23] == ' ' && line[24] != ' ') {
                term = trim(std::string_view(line).substr(4, 20));
                description = std::string_view(line).substr(24);
            }
            out += ".TP\n" + formatTerm(term) + "\n";
            if (!description.empty()) out += escape(description) + "\n";
            continuation(24);
            inParagraph = false;
            continue;
        }
        // An exit code: a number, its text at column 9.
        if (indent == 4 && text[0] >= '0' && text[0] <= '9' && line.size() > 8 && line[7] == ' ' &&
            line[8] != ' ') {
            out += ".TP\n.B " + std::string(trim(std::string_view(line).substr(4, 4))) + "\n";
            out += escape(std::string_view(line).substr(8)) + "\n";
            continuation(8);
            inParagraph = false;
            continue;
        }
        // An example: a command line, its explanation below at column 9.
        if (indent == 4 && i + 1 < lines.size() && indentOf(lines[i + 1]) == 8 && !trim(lines[i + 1]).empty()) {
            newParagraph();
            out += ".RS 4\n.EX\n" + escape(text) + "\n.EE\n.RE\n.RS 8\n";
            continuation(8);
            out += ".RE\n";
            inParagraph = false;
            continue;
        }
        if (!inParagraph) newParagraph();
        inParagraph = true;
        out += escape(text) + "\n";
    }
    return out;
}

std::string upperName() {
    std::string s(dh::product::name);
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: dirhound-manpage <output> <date> [see-also...]\n";
        return 2;
    }
    const std::string date = argv[2];

    // The body of each of the page's sections; "" collects the manual's
    // sections that have no placement of their own, under their own titles.
    std::map<std::string, std::string, std::less<>> page;
    for (const Section& s : splitSections(dh::kManual)) {
        const Placement* place = nullptr;
        for (const Placement& p : kPlacements)
            if (p.manual == s.title) place = &p;
        if (!place) {
            page[""] += ".SH " + s.title + "\n" + renderBody(s.lines);
            continue;
        }
        std::vector<std::string> lines = s.lines;
        if (s.title == "NAME") {
            // "dirhound - summary": one line for whatis(1).
            std::string joined;
            for (const std::string& l : lines)
                if (!trim(l).empty()) joined += (joined.empty() ? "" : " ") + std::string(trim(l));
            page["NAME"] += escape(joined) + "\n";
            continue;
        }
        if (s.title == "USAGE") {
            size_t i = 0;
            while (i < lines.size() && trim(lines[i]).empty()) ++i;
            for (; i < lines.size() && !trim(lines[i]).empty(); ++i)
                page["SYNOPSIS"] += formatTerm(trim(lines[i])) + "\n";
            lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(i));
        }
        std::string& target = page[std::string(place->page)];
        if (!place->subsection.empty()) target += ".SS " + std::string(place->subsection) + "\n";
        target += renderBody(lines);
    }
    for (int i = 3; i < argc; ++i) {
        std::string_view ref = argv[i];
        size_t paren = ref.find('(');
        std::string entry = paren == std::string_view::npos
                                ? escape(ref)
                                : "\\fB" + escape(ref.substr(0, paren)) + "\\fR" + escape(ref.substr(paren));
        page["SEE ALSO"] += entry + (i + 1 < argc ? ",\n" : "\n");
    }

    std::ofstream out(argv[1], std::ios::binary);
    out << ".\\\" Generated from the manual that 'dirhound --help' prints.\n";
    out << ".TH " << upperName() << " 1 " << date << " \"" << dh::product::name << ' ' << dh::product::version
        << "\" \"User Commands\"\n";
    out << ".nh\n";  // no hyphenation: options and paths are copied from the page
    for (std::string_view title : kPageOrder) {
        auto it = page.find(title);
        if (it == page.end() || it->second.empty()) continue;
        if (!title.empty()) out << ".SH " << title << "\n";
        out << it->second;
    }
    out.close();
    if (!out) {
        std::cerr << "dirhound-manpage: cannot write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
