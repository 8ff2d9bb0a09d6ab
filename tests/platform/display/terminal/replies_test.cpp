/*
 * Feeds recorded and made-up terminal bytes to read_replies and checks how they are parted into
 * answers about the terminal and keys the user typed. One ReplyReader lives through a whole
 * exchange: it gathers the answers and holds the bytes of a reply whose end has not come.
 * read_pieces calls read_replies once per piece, then end_replies once, so its keys are what both
 * handed back, in order. The last test drives the reader without end_replies, to see what is known
 * after each read.
 */
#include "platform/display/terminal/replies.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

// The replies as real terminals sent them to the display's questions.
constexpr std::string_view xterm_attributes = "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c";
// The first number becomes device_class, here 63, and a 4 among the later ones sets sixel. The
// plain xterm list above has no 4, so the same terminal is expected without sixel there.
constexpr std::string_view xterm_vt340_attributes = "\x1b[?63;1;2;4;6;9;15;16;22;28c";
constexpr std::string_view mlterm_attributes = "\x1b[?63;1;2;3;4;6;7;15;18;22;29c";
constexpr std::string_view foot_attributes = "\x1b[?62;4;22c";
constexpr std::string_view konsole_attributes = "\x1b[?62;1;4c";
constexpr std::string_view kitty_attributes = "\x1b[?62;c";
constexpr std::string_view st_attributes = "\x1b[?6c";
constexpr std::string_view urxvt_attributes = "\x1b[?1;2c"; // tmux answers the same itself
constexpr std::string_view vte_attributes = "\x1b[?65;1;9c";
// Only the id 31 counts as the answer to the display's question: the same OK under i=7 leaves
// kitty_images unset.
constexpr std::string_view kitty_ok = "\x1b_Gi=31;OK\x1b\\";
constexpr std::string_view xterm_colour_255 = "\x1b]4;255;rgb:eeee/eeee/eeee\x1b\\";
// Ends with BEL where xterm sends ESC and a backslash; both must be taken as the end.
constexpr std::string_view pterm_colour_255 = "\x1b]4;255;rgb:eeee/eeee/eeee\x07";
// urxvt ends its colour reply with a lone ESC.
constexpr std::string_view urxvt_colour_255 = "\x1b]4;255;rgb:eeee/eeee/eeee\x1b";

struct Read {
    TerminalAnswers answers;
    std::string keys;
    bool pending = false; // something still waits for its end
};

// Feeds the pieces one after the other, then ends the exchange.
Read read_pieces(const std::vector<std::string>& pieces) {
    ReplyReader reader;
    Read read;
    for (const std::string& piece : pieces) {
        read.keys += read_replies(reader, piece);
    }
    // Must be read before end_replies, which ends the wait and hands the held bytes back as keys.
    read.pending = !reader.pending.empty();
    read.keys += end_replies(reader);
    read.answers = reader.answers;
    return read;
}

// Copies the parts into a string of its own, so a temporary may be passed as a part.
std::string joined(std::initializer_list<std::string_view> parts) {
    std::string all;
    for (std::string_view part : parts) {
        all += part;
    }
    return all;
}

TEST(TerminalReplies, WhatEachTerminalSaid) {
    struct Case {
        const char* terminal;
        std::string replies;
        int device_class;
        bool sixel;
        bool colour_255;
        // Three states: true for OK, false for a refusal, nullopt when no answer with the right id
        // came.
        std::optional<bool> kitty_images;
    };
    // In "a lone ESC before the attributes' own" the colour reply has no end of its own: the one
    // ESC that starts the attributes has to close it as well. With urxvt_colour_255 two ESCs
    // follow each other, and the first does the closing.
    const Case cases[] = {
        {"xterm", joined({xterm_colour_255, xterm_attributes}), 64, false, true, std::nullopt},
        {"xterm -ti vt340", joined({xterm_colour_255, xterm_vt340_attributes}), 63, true, true,
         std::nullopt},
        {"pterm", joined({pterm_colour_255, st_attributes}), 6, false, true, std::nullopt},
        {"mlterm", std::string(mlterm_attributes), 63, true, false, std::nullopt},
        {"foot", std::string(foot_attributes), 62, true, false, std::nullopt},
        {"Konsole", joined({kitty_ok, konsole_attributes}), 62, true, false, true},
        {"kitty", joined({kitty_ok, kitty_attributes}), 62, false, false, true},
        {"st", std::string(st_attributes), 6, false, false, std::nullopt},
        // A VT100's options: 4 there is no sixel.
        {"a VT100 with the graphics option", "\x1b[?1;4c", 1, false, false, std::nullopt},
        {"urxvt, tmux", std::string(urxvt_attributes), 1, false, false, std::nullopt},
        {"urxvt's colour register", joined({urxvt_colour_255, urxvt_attributes}), 1, false, true,
         std::nullopt},
        {"a lone ESC before the attributes' own",
         joined({"\x1b]4;255;rgb:eeee/eeee/eeee", urxvt_attributes}), 1, false, true, std::nullopt},
        {"VTE", std::string(vte_attributes), 65, false, false, std::nullopt},
        {"a kitty query refused",
         joined({"\x1b_Gi=31;ENOTSUPPORTED:no images\x1b\\", kitty_attributes}), 62, false, false,
         false},
        {"another image's answer", joined({"\x1b_Gi=7;OK\x1b\\", kitty_attributes}), 62, false,
         false, std::nullopt},
        {"another colour register", joined({"\x1b]4;1;rgb:cdcd/0000/0000\x1b\\", st_attributes}), 6,
         false, false, std::nullopt},
        {"the question echoed back", joined({"\x1b]4;255;?\x1b\\", st_attributes}), 6, false, false,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.terminal);
        const Read whole = read_pieces({c.replies});
        // Holds for the refused, foreign and echoed replies too: they set no positive answer, yet
        // must not show up as typing.
        EXPECT_EQ(whole.keys, "");
        EXPECT_TRUE(whole.answers.device_attributes);
        EXPECT_EQ(whole.answers.device_class, c.device_class);
        EXPECT_EQ(whole.answers.sixel, c.sixel);
        EXPECT_EQ(whole.answers.colour_255, c.colour_255);
        EXPECT_EQ(whole.answers.kitty_images, c.kitty_images);
        // A byte at a time, as a slow link may deliver them.
        std::vector<std::string> bytes;
        for (char byte : c.replies) {
            bytes.emplace_back(1, byte);
        }
        // Each byte is now a read of its own, so the result rests on what the reader keeps between
        // calls.
        const Read split = read_pieces(bytes);
        EXPECT_EQ(split.keys, "");
        EXPECT_EQ(split.answers.sixel, c.sixel);
        EXPECT_EQ(split.answers.colour_255, c.colour_255);
        EXPECT_EQ(split.answers.kitty_images, c.kitty_images);
    }
}

TEST(TerminalReplies, KeysAroundAndBetweenTheRepliesStayTheUsers) {
    struct Case {
        const char* name;
        // Each piece is one read, so where the text is cut is part of the case.
        std::vector<std::string> pieces;
        std::string keys;
    };
    const std::string replies = joined({xterm_colour_255, xterm_attributes});
    // The bytes 9b and 9c in the UTF-8 case are C1 controls when they stand alone (CSI and ST),
    // but here they only continue a character. In the Alt+] case ESC ] opens like a colour reply,
    // and the arrow's ESC shows that it was none; both come back in typed order.
    const Case cases[] = {
        {"typed before and after", {"-2 1.5", replies, " -1.25 1.25\n"}, "-2 1.5 -1.25 1.25\n"},
        {"typed between two replies",
         {std::string(xterm_colour_255), "q", std::string(xterm_attributes)},
         "q"},
        {"in the middle of a piece", {joined({"a", kitty_ok, "b", kitty_attributes})}, "ab"},
        {"arrow keys", {"\x1b[A\x1b[1;5D", replies, "\x1bOP"}, "\x1b[A\x1b[1;5D\x1bOP"},
        {"Escape, and Alt with a key", {"\x1b", "x", replies, "\x1b\x1b"}, "\x1bx\x1b\x1b"},
        {"Escape alone at the end", {replies, "\x1b"}, "\x1b"},
        {"UTF-8 with C1-looking bytes", {"\xc3\x9b\xe2\x80\x9c", replies}, "\xc3\x9b\xe2\x80\x9c"},
        {"Alt+] then text, then an arrow", {"\x1b]abc", "\x1b[B", replies}, "\x1b]abc\x1b[B"},
        {"a control inside what looked like a reply", {"\x1b[?6\r", replies}, "\x1b[?6\r"},
        // tmux answers for itself inside it; the reply is taken all the same.
        {"a reply split across reads", {"\x1b[?1;", "2c", "k"}, "k"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Read read = read_pieces(c.pieces);
        EXPECT_EQ(read.keys, c.keys);
        EXPECT_TRUE(read.answers.device_attributes);
    }
}

TEST(TerminalReplies, AReplyThatNeverEndsIsTheUsersAtTheEnd) {
    // The time ran out in the middle: nothing was answered, nothing is lost.
    const Read cut = read_pieces({"x\x1b]4;255;rgb:eeee/ee"});
    // The x is not part of what waits; the bytes from ESC ] on are.
    EXPECT_TRUE(cut.pending);
    EXPECT_FALSE(cut.answers.colour_255);
    EXPECT_FALSE(cut.answers.device_attributes);
    EXPECT_EQ(cut.keys, "x\x1b]4;255;rgb:eeee/ee");

    // What follows an unfinished start may still hold a whole reply.
    const Read inside = read_pieces({joined({"\x1b]", xterm_attributes})});
    // The ESC of the attributes starts a new reply, so only the two bytes before it are keys.
    EXPECT_EQ(inside.keys, "\x1b]");
    EXPECT_TRUE(inside.answers.device_attributes);

    // Longer than any reply: typed, and the reply after it still counts.
    const std::string long_text = joined({"\x1b_", std::string(longest_reply + 10, 'a')});
    // With ESC and _ in front the text is longest_reply + 12 bytes, over the limit, so the reader
    // has to give up on it and see the next ESC as a fresh start.
    const Read too_long = read_pieces({long_text, std::string(kitty_attributes)});
    EXPECT_EQ(too_long.keys, long_text);
    EXPECT_TRUE(too_long.answers.device_attributes);
    EXPECT_EQ(too_long.answers.device_class, 62);
}

TEST(TerminalReplies, TheAttributesEndTheExchangeAsTheyCome) {
    ReplyReader reader;
    EXPECT_EQ(read_replies(reader, xterm_colour_255), "");
    EXPECT_TRUE(reader.answers.colour_255);
    EXPECT_FALSE(reader.answers.device_attributes);
    // The first ten bytes are ESC [?64;1;2; with no closing c, so they are held: neither keys nor
    // an answer yet.
    EXPECT_EQ(read_replies(reader, std::string(xterm_attributes).substr(0, 10)), "");
    EXPECT_FALSE(reader.answers.device_attributes);
    EXPECT_EQ(read_replies(reader, std::string(xterm_attributes).substr(10)), "");
    EXPECT_TRUE(reader.answers.device_attributes);
    // Nothing is left waiting once the final c is in, so the attributes are complete without a
    // call to end_replies.
    EXPECT_TRUE(reader.pending.empty());
}

} // namespace
