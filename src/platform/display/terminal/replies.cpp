#include "platform/display/terminal/replies.h"

#include <charconv>
#include <cstddef>

namespace {

constexpr char escape = '\x1b';
constexpr char bell = '\x07';

enum class Found {
    incomplete, // more bytes may still make it a reply
    reply,      // a reply, length bytes long
    user,       // length bytes that are the user's
};

struct Sequence {
    Found found = Found::incomplete;
    std::size_t length = 0;
    // For a reply: the bytes that end it (the final byte, ST, BEL, or urxvt's
    // lone ESC).
    std::size_t terminator = 0;
};

bool is_private_marker(char byte) {
    return byte == '?' || byte == '<' || byte == '=' || byte == '>';
}

// A CSI sequence with a private marker, from the marker at start on: its
// parameter and intermediate bytes, then a final byte. Anything else inside
// (a control, a byte of UTF-8) means it was the user's.
Sequence private_csi(std::string_view text, std::size_t from, std::size_t start) {
    for (std::size_t at = start; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte >= 0x20 && byte <= 0x3F) {
            continue;
        }
        if (byte >= 0x40 && byte <= 0x7E) {
            return {Found::reply, at + 1 - from, 1};
        }
        return {Found::user, at - from};
    }
    return {Found::incomplete, 0};
}

// The colour register 255 in an OSC string's body.
bool reports_colour_255(std::string_view body) {
    constexpr std::string_view register_255 = "4;255;";
    if (!body.starts_with(register_255)) {
        return false;
    }
    const std::string_view colour = body.substr(register_255.size());
    return !colour.empty() && colour != "?";
}

// An OSC, APC or DCS string, from its first byte at start on, up to its
// terminator: ST (ESC \), or BEL, which some terminals end their replies with.
// An escape that starts anything else ends it unfinished: it was the user's;
// except that urxvt ends its colour reply with a lone ESC, the answer then
// being whole before it (the ESC taken too where another escape follows it).
Sequence control_string(std::string_view text, std::size_t from, std::size_t start) {
    for (std::size_t at = start; at < text.size(); ++at) {
        if (text[at] == bell) {
            return {Found::reply, at + 1 - from, 1};
        }
        if (text[at] != escape) {
            continue;
        }
        if (at + 1 == text.size()) {
            return {Found::incomplete, 0};
        }
        if (text[at + 1] == '\\') {
            return {Found::reply, at + 2 - from, 2};
        }
        if (text[from + 1] == ']' && reports_colour_255(text.substr(start, at - start))) {
            return text[at + 1] == escape ? Sequence{Found::reply, at + 1 - from, 1}
                                          : Sequence{Found::reply, at - from, 0};
        }
        return {Found::user, at - from};
    }
    return {Found::incomplete, 0};
}

// What begins with the escape at from.
Sequence sequence_at(std::string_view text, std::size_t from) {
    if (from + 1 == text.size()) {
        return {Found::incomplete, 0};
    }
    switch (text[from + 1]) {
    case '[':
        if (from + 2 == text.size()) {
            return {Found::incomplete, 0};
        }
        if (is_private_marker(text[from + 2])) {
            return private_csi(text, from, from + 2);
        }
        // An arrow or function key: its bytes after the introducer are plain.
        return {Found::user, 2};
    case ']':
    case '_':
    case 'P':
        return control_string(text, from, from + 2);
    case escape:
        // Escape pressed before another key, or twice.
        return {Found::user, 1};
    default:
        // Escape and a key, as Alt sends it, or SS3 of a function key.
        return {Found::user, 2};
    }
}

// The parameters of a reply, separated by ';'; an empty one is 0.
template <typename Visit>
void for_each_parameter(std::string_view parameters, Visit visit) {
    std::size_t index = 0;
    for (;;) {
        const std::size_t end = parameters.find(';');
        const std::string_view field = parameters.substr(0, end);
        int value = 0;
        const auto [rest, error] =
            std::from_chars(field.data(), field.data() + field.size(), value);
        visit(index++, error == std::errc{} && rest == field.data() + field.size() ? value
                       : field.empty()                                             ? 0
                                                                                   : -1);
        if (end == std::string_view::npos) {
            return;
        }
        parameters.remove_prefix(end + 1);
    }
}

void take_device_attributes(TerminalAnswers& answers, std::string_view parameters) {
    answers.device_attributes = true;
    answers.device_class = 0;
    answers.sixel = false;
    for_each_parameter(parameters, [&](std::size_t index, int value) {
        if (index == 0) {
            answers.device_class = value;
        } else if (value == 4 && answers.device_class >= 62) {
            // A VT100's second parameter is a mask of options, where 4 is
            // another graphics option; only the later classes list features.
            answers.sixel = true;
        }
    });
}

// The body of an OSC string: "4;255;<colour>".
void take_operating_system_command(TerminalAnswers& answers, std::string_view body) {
    if (reports_colour_255(body)) {
        answers.colour_255 = true;
    }
}

// The body of an APC string: "G<key>=<value>,...;<message>".
void take_application_command(TerminalAnswers& answers, std::string_view body) {
    if (!body.starts_with('G')) {
        return;
    }
    body.remove_prefix(1);
    const std::size_t keys_end = body.find(';');
    std::string_view keys = body.substr(0, keys_end);
    const std::string_view message =
        keys_end == std::string_view::npos ? std::string_view{} : body.substr(keys_end + 1);
    bool ours = false;
    while (!keys.empty()) {
        const std::size_t end = keys.find(',');
        const std::string_view key = keys.substr(0, end);
        if (key.starts_with("i=")) {
            int id = 0;
            const std::string_view digits = key.substr(2);
            const auto [rest, error] =
                std::from_chars(digits.data(), digits.data() + digits.size(), id);
            ours = error == std::errc{} && rest == digits.data() + digits.size() &&
                   id == kitty_query_id;
        }
        if (end == std::string_view::npos) {
            break;
        }
        keys.remove_prefix(end + 1);
    }
    if (ours) {
        answers.kitty_images = message == "OK";
    }
}

// A reply: ESC, its introducer, its body and its end, terminator bytes long.
void take_reply(TerminalAnswers& answers, std::string_view reply, std::size_t terminator) {
    const char introducer = reply[1];
    if (introducer == '[') {
        const std::string_view sequence = reply.substr(2);
        if (sequence.starts_with('?') && sequence.ends_with('c')) {
            const std::string_view parameters = sequence.substr(1, sequence.size() - 2);
            if (parameters.find_first_not_of("0123456789;") == std::string_view::npos) {
                take_device_attributes(answers, parameters);
            }
        }
        return;
    }
    const std::string_view body = reply.substr(2, reply.size() - 2 - terminator);
    if (introducer == ']') {
        take_operating_system_command(answers, body);
    } else if (introducer == '_') {
        take_application_command(answers, body);
    }
}

} // namespace

std::string read_replies(ReplyReader& reader, std::string_view bytes) {
    std::string text = std::move(reader.pending);
    reader.pending.clear();
    text += bytes;
    std::string users;
    std::size_t at = 0;
    while (at < text.size()) {
        if (text[at] != escape) {
            const std::size_t next = text.find(escape, at);
            const std::size_t end = next == std::string::npos ? text.size() : next;
            users.append(text, at, end - at);
            at = end;
            continue;
        }
        const Sequence sequence = sequence_at(text, at);
        const std::size_t waiting = text.size() - at;
        const bool too_long = sequence.found == Found::incomplete ? waiting > longest_reply
                                                                  : sequence.length > longest_reply;
        if (too_long && sequence.found != Found::user) {
            // No terminal's reply: the introducer was typed, and what follows
            // it is read again as whatever it is.
            const std::size_t introducer = waiting >= 2 ? 2 : 1;
            users.append(text, at, introducer);
            at += introducer;
            continue;
        }
        switch (sequence.found) {
        case Found::incomplete:
            reader.pending = text.substr(at);
            return users;
        case Found::reply:
            take_reply(reader.answers, std::string_view(text).substr(at, sequence.length),
                       sequence.terminator);
            break;
        case Found::user:
            users.append(text, at, sequence.length);
            break;
        }
        at += sequence.length;
    }
    return users;
}

std::string end_replies(ReplyReader& reader) {
    std::string users;
    while (!reader.pending.empty()) {
        // What follows an unfinished start may still hold a whole reply.
        std::string rest = std::move(reader.pending);
        reader.pending.clear();
        const std::size_t introducer = rest.size() >= 2 ? 2 : 1;
        users.append(rest, 0, introducer);
        users += read_replies(reader, std::string_view(rest).substr(introducer));
    }
    return users;
}
