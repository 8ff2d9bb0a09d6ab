// What a terminal answers to the questions the terminal display asks it, read
// from the bytes that come back from it, in whatever pieces they arrive and
// among the keys the user types meanwhile. Pure: no terminal is touched here.
//
// The replies it knows (7-bit forms only: a byte of 0x80 or above is part of
// the user's UTF-8, never a control):
//   - Primary Device Attributes, CSI ? Ps ; ... c: the terminal's class (its
//     first parameter: 1 or 6 a VT100 or VT102, 62 and up a VT220 or later)
//     and, from a VT220-class terminal on, its features, 4 among them for
//     sixel graphics. It comes last, since the terminal answers in order and
//     it is asked last: its arrival ends the exchange.
//   - the colour register 255, OSC 4 ; 255 ; <colour> ST (or BEL): the
//     terminal has 256 colour registers.
//   - the kitty graphics protocol's answer to a query of image id
//     kitty_query_id, APC G i=<id> ; <message> ST: "OK" where it draws images.
// Any other complete OSC, APC or DCS string, and any CSI sequence with a
// private marker (? < = >), is a reply too, to someone's question: keys send
// none of these. Everything else (text, control keys, the CSI and SS3
// sequences of arrows and function keys, Escape) is the user's.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The image id the kitty graphics query asks about.
inline constexpr int kitty_query_id = 31;

struct TerminalAnswers {
    // The Primary Device Attributes reply came: the exchange is over.
    bool device_attributes = false;
    int device_class = 0;
    bool sixel = false;
    bool colour_255 = false;
    // nullopt: no answer to the kitty query (not asked, or not understood).
    std::optional<bool> kitty_images;
};

struct ReplyReader {
    TerminalAnswers answers;
    // The start of something that may still become a reply.
    std::string pending;
};

// Takes the next bytes read from the terminal; returns those that are the
// user's, in the order they came.
std::string read_replies(ReplyReader& reader, std::string_view bytes);

// The exchange is over (the attributes came, or the time ran out): what began
// like a reply but never ended is the user's.
std::string end_replies(ReplyReader& reader);

// The longest reply taken; a string or sequence longer than this is no reply
// of a terminal's but the user's typing.
inline constexpr std::size_t longest_reply = 1024;
