// The README's and the manual's tables of settings, and the README's table of
// terminals, against the tables in the code: a setting or a terminal added to
// the code without its row in the documentation fails here, with the row it
// needs.
#include "every_display.h"
#include "platform/display/adapter.h"
#include "platform/display/terminal/classification.h"
#include "platform/process/settings.h"

#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A file that cannot be opened gives an empty text, not an error. The tests notice it later, as a
// table without rows or a setting without an entry.
std::string file_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The line ends are dropped, and a newline at the very end of the text adds no empty line after
// it.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The cells of a Markdown table's row, trimmed.
std::vector<std::string> cells_of(const std::string& row) {
    std::vector<std::string> cells;
    std::string cell;
    // Starts at 1 to pass over the row's leading bar; each later bar closes a cell, so "| a | b |"
    // gives "a" and "b". Text after the last bar is dropped, and a bar inside a cell would split
    // it in two.
    for (std::size_t i = 1; i < row.size(); ++i) {
        if (row[i] == '|') {
            const auto first = cell.find_first_not_of(' ');
            const auto last = cell.find_last_not_of(' ');
            // A cell of nothing but spaces has no first character to cut from, so it becomes the
            // empty string.
            cells.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
            cell.clear();
        } else {
            cell += row[i];
        }
    }
    return cells;
}

// The rows of the README's table whose header row is header, without the
// header and the line under it.
std::vector<std::vector<std::string>> table_rows(const std::string& text,
                                                 const std::string& header) {
    std::vector<std::vector<std::string>> rows;
    const std::vector<std::string> lines = lines_of(text);
    std::size_t at = 0;
    // The header must match the whole line, spacing included. Without a match, at stops at the end
    // of the text, the loop below does not run, and the caller gets no rows.
    while (at < lines.size() && lines[at] != header) {
        ++at;
    }
    // The first line that does not begin with a bar ends the table.
    for (at += 2; at < lines.size() && lines[at].starts_with("|"); ++at) {
        rows.push_back(cells_of(lines[at]));
    }
    return rows;
}

std::string code_span(std::string_view text) {
    std::string span(1, '`');
    span.append(text);
    span.push_back('`');
    return span;
}

// Every setting there is, with the values a choice takes.
struct DocumentedSetting {
    Setting setting;
    // What the documentation must list. For the display and adapter settings these come from the
    // tables of displays and adapters, not from setting.values.
    std::vector<NamedCode> values;
};

// The order matters: the platform's settings first, then those of each display in the order of
// every_display(). The README's table is compared with this list row by row.
std::vector<DocumentedSetting> every_setting() {
    std::vector<DocumentedSetting> settings;
    std::vector<NamedCode> display_names;
    for (const DisplayBackend* display : every_display()) {
        // Only the name is read in these tests, so the code is a filler 0.
        display_names.push_back({display->identity.name, 0});
    }
    for (const Setting& setting : platform_settings) {
        std::vector<NamedCode> values(setting.values.begin(), setting.values.end());
        // Settings are told apart by their variable's name. All but these two keep the values they
        // carry themselves.
        if (setting.variable == display_setting.variable) {
            values = display_names;
        } else if (setting.variable == adapter_setting.variable) {
            values.assign(adapter_names.begin(), adapter_names.end());
        }
        settings.push_back({setting, values});
    }
    for (const DisplayBackend* display : every_display()) {
        for (const Setting& setting : display->identity.settings) {
            settings.push_back({setting, {setting.values.begin(), setting.values.end()}});
        }
    }
    return settings;
}

// A setting's values as the README's table gives them.
std::string readme_values(const DocumentedSetting& documented) {
    if (documented.setting.kind != SettingKind::choice) {
        return accepted_values(documented.setting);
    }
    // A choice is listed as code spans with commas between, so the values a and b become `a`, `b`,
    // in the order of documented.values.
    std::string text;
    for (const NamedCode& value : documented.values) {
        text += (text.empty() ? "" : ", ") + code_span(value.name);
    }
    return text;
}

// MANDELVIEW_SOURCE_DIR must be a string literal, since it is joined to the path at compile time.
// The files are thus found whatever folder the test is started in.
const std::string readme_path = MANDELVIEW_SOURCE_DIR "/README.md";
const std::string manual_path = MANDELVIEW_SOURCE_DIR "/packaging/mandelview.1.in";

TEST(Documentation, TheReadmesTableOfSettingsHoldsEverySettingAsTheCodeDefinesIt) {
    const auto rows =
        table_rows(file_text(readme_path), "| setting | values | what it sets | default |");
    const std::vector<DocumentedSetting> settings = every_setting();
    ASSERT_FALSE(rows.empty()) << "no table of settings in " << readme_path;
    // Runs to the longer of the two lists, so that both a surplus row and a missing one are
    // reported. Rows are matched by position: with five settings and the second one's row missing,
    // rows 2 to 5 all fail, not just the second.
    for (std::size_t i = 0; i < std::max(rows.size(), settings.size()); ++i) {
        if (i >= settings.size()) {
            ADD_FAILURE() << "the README's row " << rows[i][0] << " is no setting of the code's";
            continue;
        }
        const DocumentedSetting& documented = settings[i];
        // The row to put into the README. The two ellipses stand for what the code does not
        // dictate: the rest of the description after the help text, and the default.
        const std::string expected = "| " + code_span(documented.setting.variable) + " | " +
                                     readme_values(documented) + " | " +
                                     std::string(documented.setting.help) + "… | … |";
        // The count of cells is checked before any cell is read, and the continue keeps a short
        // row from being indexed beyond its end below.
        if (i >= rows.size() || rows[i].size() != 4 ||
            rows[i][0] != code_span(documented.setting.variable)) {
            ADD_FAILURE() << "the README's table of settings needs, as its row " << i + 1 << ":\n"
                          << expected;
            continue;
        }
        EXPECT_EQ(rows[i][1], readme_values(documented)) << expected;
        EXPECT_TRUE(rows[i][2].starts_with(documented.setting.help))
            << rows[i][2] << "\nshould begin with the setting's help: " << documented.setting.help;
        // The default is only required to be filled in; its wording is not compared with anything.
        EXPECT_FALSE(rows[i][3].empty()) << expected;
    }
}

// The words of a manual entry, the fonts' macros taken out: ".BR a , b" is
// "a, b", as man shows it.
std::string manual_words(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        std::string words = line;
        if (line.starts_with(".")) {
            const auto space = line.find(' ');
            // The macro's name with its dot, so .BR has size 3 and .B has size 2. In a line with a
            // three-character macro the spaces outside quotes vanish, and after .B they stay.
            const std::string macro = line.substr(0, space);
            words = space == std::string::npos ? "" : line.substr(space + 1);
            std::string joined;
            bool in_quotes = false;
            for (const char c : words) {
                // The quotes themselves are left out, but spaces between them are kept: .BR a ", "
                // b becomes "a, b".
                if (c == '"') {
                    in_quotes = !in_quotes;
                } else if (c == ' ' && !in_quotes && macro.size() == 3) {
                    // .BR, .RB, .BI, .IB, .IR, .RI: the arguments alternate
                    // fonts with no space between.
                } else {
                    joined += c;
                }
            }
            words = joined;
        }
        std::string plain;
        for (std::size_t at = 0; at < words.size(); ++at) {
            if (words.compare(at, 2, "\\-") == 0) {
                ++at; // troff's minus sign, a hyphen as man shows it
            }
            plain.push_back(words[at]);
        }
        words = plain;
        // A macro without arguments leaves no words and must not add a second space. Lines are
        // joined by single spaces, so where the manual breaks its lines makes no difference to the
        // comparisons.
        if (!words.empty()) {
            text += (text.empty() ? "" : " ") + words;
        }
    }
    return text;
}

// The manual's ENVIRONMENT entries: the line naming them, and their text.
std::vector<std::pair<std::string, std::string>> manual_entries() {
    const std::vector<std::string> lines = lines_of(file_text(manual_path));
    std::vector<std::pair<std::string, std::string>> entries;
    bool in_environment = false;
    for (std::size_t at = 0; at < lines.size(); ++at) {
        if (lines[at].starts_with(".SH")) {
            // Any other section heading switches the collecting off again, so .TP entries
            // elsewhere in the manual are ignored.
            in_environment = lines[at] == ".SH ENVIRONMENT";
            continue;
        }
        // An entry needs a line after its .TP, the one that names it; a .TP on the last line is
        // passed over.
        if (!in_environment || lines[at] != ".TP" || at + 1 >= lines.size()) {
            continue;
        }
        std::vector<std::string> body;
        std::size_t end = at + 2;
        // The body runs to the next entry or section. at itself is not moved on: the outer loop
        // walks over the body's lines again and skips them, as none is a .TP or a heading.
        while (end < lines.size() && lines[end] != ".TP" && !lines[end].starts_with(".SH")) {
            body.push_back(lines[end++]);
        }
        entries.push_back({manual_words({lines[at + 1]}), manual_words(body)});
    }
    return entries;
}

// Finds word only where it stands alone. Hyphen and underscore count as parts of a word, so "red"
// is not found in "infrared" or "red-green", but is in "red, green". A match inside a longer word
// does not end the search.
bool has_word(const std::string& text, std::string_view word) {
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        const auto word_character = [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
        };
        const bool starts = at == 0 || !word_character(text[at - 1]);
        const std::size_t after = at + word.size();
        const bool ends = after == text.size() || !word_character(text[after]);
        if (starts && ends) {
            return true;
        }
    }
    return false;
}

TEST(Documentation, TheManualDescribesEverySettingAsTheCodeDefinesIt) {
    const auto entries = manual_entries();
    for (const DocumentedSetting& documented : every_setting()) {
        SCOPED_TRACE(documented.setting.variable);
        // The name must be the entry's whole tag, so an entry that names several variables
        // together does not count for any one of them. Order plays no part here, unlike in the
        // README's table.
        const auto entry = std::find_if(entries.begin(), entries.end(), [&](const auto& named) {
            return named.first == documented.setting.variable;
        });
        if (entry == entries.end()) {
            ADD_FAILURE() << "the manual's ENVIRONMENT has no entry .TP .B "
                          << documented.setting.variable << " beginning \""
                          << documented.setting.help << "\"";
            continue;
        }
        EXPECT_TRUE(entry->second.starts_with(documented.setting.help))
            << entry->second << "\nshould begin with: " << documented.setting.help;
        switch (documented.setting.kind) {
        case SettingKind::choice:
            for (const NamedCode& value : documented.values) {
                // Looked up as a whole word, so that a value whose name is part of a longer one is
                // not taken as described by it.
                EXPECT_TRUE(has_word(entry->second, value.name))
                    << "the value " << value.name << " is missing from: " << entry->second;
            }
            break;
        case SettingKind::path: // the help says it is a file
            break;
        case SettingKind::whole_number:
            // The range must appear word for word as accepted_values writes it, the same text that
            // the README's table has to show.
            EXPECT_NE(entry->second.find(accepted_values(documented.setting)), std::string::npos)
                << "\"" << accepted_values(documented.setting)
                << "\" is missing from: " << entry->second;
            break;
        }
    }
}

// A rule of the terminals' table as the README gives it.
std::string rule_text(const EnvironmentRule& rule) {
    using enum EnvironmentRule::Test;
    const std::string variable(rule.variable);
    const std::string value(rule.value);
    switch (rule.test) {
    case none:
        return "";
    case present:
        return code_span(variable) + " (even empty)";
    case set:
        return code_span(variable);
    case is:
        return code_span(variable + "=" + value);
    case names:
        return code_span(variable + "=" + value) + " or a variant";
    }
    return "";
}

// The count is deduced from the array, so one function serves both named_by and hinted_by,
// whatever their sizes.
template <std::size_t Count>
std::string rules_text(const std::array<EnvironmentRule, Count>& rules) {
    std::string text;
    for (const EnvironmentRule& rule : rules) {
        // Slots without a test are skipped before the comma is added, so they leave no empty item
        // in the list.
        if (rule.test != EnvironmentRule::Test::none) {
            text += (text.empty() ? "" : ", ") + rule_text(rule);
        }
    }
    return text.empty() ? "—" : text;
}

std::string shows_text(const KnownTerminal& terminal) {
    // Comes before the switch because it overrides terminal.shows: such a terminal is described as
    // cells whatever is stored there.
    if (terminal.passes_nothing_on) {
        return terminal.passes_no_24_bit_colour
                   ? "cells: a multiplexer that passes no picture on, and 256 colours at most"
                   : "cells: a multiplexer that passes no picture on";
    }
    switch (terminal.shows) {
    case TerminalGraphics::kitty:
        return "kitty graphics protocol";
    case TerminalGraphics::sixel:
        return "sixel";
    case TerminalGraphics::cells:
        return "cells";
    }
    return "";
}

TEST(Documentation, TheReadmesTableOfTerminalsIsTheCodesTable) {
    const auto rows = table_rows(file_text(readme_path),
                                 "| terminal | named by | hinted at by | the picture goes as |");
    const std::span<const KnownTerminal> terminals = known_terminals();
    ASSERT_FALSE(rows.empty()) << "no table of terminals in " << readme_path;
    std::string expected_table;
    for (const KnownTerminal& terminal : terminals) {
        expected_table += "| " + std::string(terminal.name) + " | " +
                          rules_text(terminal.named_by) + " | " + rules_text(terminal.hinted_by) +
                          " | " + shows_text(terminal) + " |\n";
    }
    // Rebuilt from the trimmed cells, so padding that lines up the README's columns does not
    // matter, while the order, number and wording of the rows do.
    std::string table;
    for (const auto& row : rows) {
        table += "|";
        for (const std::string& cell : row) {
            table += " " + cell + " |";
        }
        table += "\n";
    }
    EXPECT_EQ(table, expected_table) << "the README's table of terminals should be:\n"
                                     << expected_table;
}

// The manual's entry on the variables that tell of the terminal names every
// variable of the table's rules.
TEST(Documentation, TheManualNamesEveryVariableTheTableOfTerminalsReads) {
    std::set<std::string> variables;
    for (const KnownTerminal& terminal : known_terminals()) {
        for (const EnvironmentRule& rule : terminal.named_by) {
            variables.insert(std::string(rule.variable));
        }
        for (const EnvironmentRule& rule : terminal.hinted_by) {
            variables.insert(std::string(rule.variable));
        }
    }
    // Rules are collected without looking at their test, so one without a variable puts in an
    // empty name. No entry could match it, as empty names never get into named.
    variables.erase("");
    std::set<std::string> named;
    for (const auto& [names, text] : manual_entries()) {
        // The entry is recognised by its opening words, since its tag lists many variables. If
        // that opening is reworded in the manual, no names are collected and every variable below
        // fails.
        if (text.starts_with("Tell whether the terminal")) {
            std::string name;
            // The added comma closes the last name. In "A, B" the comma ends A, the space after it
            // finds an empty name and adds nothing, and the added comma ends B.
            for (const char c : names + ",") {
                if (c == ',' || c == ' ') {
                    if (!name.empty()) {
                        named.insert(name);
                    }
                    name.clear();
                } else {
                    name += c;
                }
            }
        }
    }
    for (const std::string& variable : variables) {
        EXPECT_TRUE(named.contains(variable))
            << "the manual's ENVIRONMENT does not name " << variable;
    }
}

} // namespace
