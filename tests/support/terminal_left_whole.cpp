/*
 * Runs the bytes one at a time through a small state machine, then puts what it remembers into
 * words. TerminalModes holds the parser's place, the text collected so far and the flags. When a
 * control sequence or string is complete, feed passes the collected text to control_sequence or
 * string_ended, which set the flags; left_open_by reads place and flags once the bytes run out.
 */
#include "support/terminal_left_whole.h"

namespace {

struct TerminalModes {
    enum class Parser { ground, escape, sequence, string, string_escape };
    Parser parser = Parser::ground;
    char string_kind = 0; // 'P' (DCS), '_' (APC), ...
    // What came after the introducer: with the final byte for a control sequence, without the
    // terminator for a string.
    std::string collected;
    bool synchronised = false;
    bool cursor_hidden = false;
    bool colours_set = false;
    bool kitty_transmission = false;

    void control_sequence() {
        const char final_byte = collected.back();
        // "?2026h" splits into the parameters "?2026" and the final byte 'h'; feed has just
        // appended that byte, so collected is not empty here.
        const std::string_view parameters =
            std::string_view(collected).substr(0, collected.size() - 1);
        if (final_byte == 'h' || final_byte == 'l') {
            if (parameters == "?2026") {
                synchronised = final_byte == 'h';
            } else if (parameters == "?25") {
                cursor_hidden = final_byte == 'l';
            }
        } else if (final_byte == 'm') {
            // The latest sequence decides: "31m" sets the flag, "m" or "0m" clears it.
            colours_set = !(parameters.empty() || parameters == "0");
        }
    }

    // A kitty graphics command: a transmission (anything but a deletion)
    // that says more chunks follow leaves one open; its last chunk ends it.
    void string_ended() {
        if (string_kind != '_' || !collected.starts_with('G')) {
            return;
        }
        // "Ga=T,m=1;AAAA" gives "a=T,m=1"; with no ';' the count is huge and substr stops at the
        // end of the text.
        const std::string_view keys =
            std::string_view(collected).substr(1, collected.find(';') - 1);
        if (keys.find("a=d") == std::string_view::npos) {
            kitty_transmission = keys.find("m=1") != std::string_view::npos;
        }
    }

    void feed(unsigned char c) {
        if (c == 0x18 || c == 0x1A) { // CAN, SUB: whatever is open ends
            parser = Parser::ground;
            collected.clear();
            return;
        }
        switch (parser) {
        case Parser::ground:
            parser = c == 0x1B ? Parser::escape : Parser::ground;
            return;
        case Parser::escape:
            // Text of the previous sequence or string stays until here, so it has to go before
            // collecting starts again.
            collected.clear();
            if (c == '[') {
                parser = Parser::sequence;
            } else if (c == 'P' || c == '_' || c == ']' || c == '^' || c == 'X') {
                parser = Parser::string;
                string_kind = static_cast<char>(c);
            } else {
                parser = Parser::ground;
            }
            return;
        case Parser::sequence:
            collected += static_cast<char>(c);
            // Digits, ';' and '?' lie below 0x40 and keep the sequence open.
            if (c >= 0x40 && c <= 0x7E) {
                control_sequence();
                parser = Parser::ground;
            }
            return;
        case Parser::string:
            if (c == 0x1B) {
                parser = Parser::string_escape;
            } else {
                collected += static_cast<char>(c);
            }
            return;
        case Parser::string_escape:
            if (c == '\\') {
                string_ended();
                parser = Parser::ground;
            } else {
                // The escape did not begin the terminator, so both bytes belong to the string,
                // which goes on.
                collected += '\x1b';
                collected += static_cast<char>(c);
                parser = Parser::string;
            }
            return;
        }
    }
};

} // namespace

std::string left_open_by(std::string_view bytes) {
    TerminalModes modes;
    for (const char c : bytes) {
        modes.feed(static_cast<unsigned char>(c));
    }
    std::string open;
    using Parser = TerminalModes::Parser;
    // A string whose last byte is an escape still lacks its backslash and counts as open. Each
    // word added below ends in a space, as in "synchronised cursor-hidden ".
    if (modes.parser == Parser::string || modes.parser == Parser::string_escape) {
        open += modes.string_kind == 'P' ? "open-DCS " : "open-string ";
    } else if (modes.parser != Parser::ground) {
        open += "open-sequence ";
    }
    if (modes.synchronised) {
        open += "synchronised ";
    }
    if (modes.cursor_hidden) {
        open += "cursor-hidden ";
    }
    if (modes.colours_set) {
        open += "colours ";
    }
    if (modes.kitty_transmission) {
        open += "kitty-transmission ";
    }
    return open;
}
