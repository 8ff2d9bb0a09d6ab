// Arbitrary bytes as what comes back from a terminal while the display asks
// it something: the first byte chooses where the bytes are cut into reads.
// Whatever the cuts, the same keys and the same answers come out; the keys
// are the input's own bytes in their order, none made up; and a reply put
// between two runs of typing that hold no escape is taken whole, with every
// key around it kept.
#include "fuzz_support.h"
#include "platform/display/terminal/replies.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Outcome {
    std::string keys;
    TerminalAnswers answers;
};

// Reads input in pieces of step bytes (0: at once).
Outcome read_in_pieces(std::string_view input, std::size_t step) {
    ReplyReader reader;
    Outcome outcome;
    std::size_t from = 0;
    while (step > 0 && input.size() - from > step) {
        outcome.keys += read_replies(reader, input.substr(from, step));
        require(reader.pending.size() <= longest_reply + 1, "what waits stays bounded");
        from += step;
    }
    outcome.keys += read_replies(reader, input.substr(from));
    outcome.keys += end_replies(reader);
    require(reader.pending.empty(), "nothing waits once the exchange is over");
    outcome.answers = reader.answers;
    return outcome;
}

bool same_answers(const TerminalAnswers& a, const TerminalAnswers& b) {
    return a.device_attributes == b.device_attributes && a.device_class == b.device_class &&
           a.sixel == b.sixel && a.colour_255 == b.colour_255 && a.kitty_images == b.kitty_images;
}

// Whether part is made of text's bytes in their order.
bool is_subsequence(std::string_view part, std::string_view text) {
    std::size_t at = 0;
    for (char byte : text) {
        if (at < part.size() && part[at] == byte) {
            ++at;
        }
    }
    return at == part.size();
}

constexpr std::string_view replies[] = {
    "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c",
    "\x1b[?62;4;22c",
    "\x1b]4;255;rgb:eeee/eeee/eeee\x1b\\",
    "\x1b]4;255;rgb:eeee/eeee/eeee\x07",
    "\x1b_Gi=31;OK\x1b\\",
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzBytes choices{{data, size}};
    const auto step = static_cast<std::size_t>(choices.in_range(1, 16));
    // A few replies' worth: longer inputs say nothing more.
    const std::size_t most = 2 * longest_reply + 64;
    const std::string_view input(reinterpret_cast<const char*>(data) + choices.position,
                                 std::min(size - choices.position, most));
    const Outcome whole = read_in_pieces(input, 0);
    const Outcome pieces = read_in_pieces(input, step);
    require(whole.keys == pieces.keys, "the same keys however the reads are cut");
    require(same_answers(whole.answers, pieces.answers),
            "the same answers however the reads are cut");
    require(is_subsequence(whole.keys, input), "keys are the input's own, in order");

    // Typing without escapes around a reply: the reply is taken, the typing
    // kept as it was.
    std::string typing;
    for (char byte : input) {
        if (byte != '\x1b') {
            typing += byte;
        }
    }
    const std::string_view reply = replies[step % std::size(replies)];
    const std::size_t middle = typing.size() / 2;
    std::string around = typing.substr(0, middle);
    around += reply;
    around += typing.substr(middle);
    const Outcome with_reply = read_in_pieces(around, step);
    require(with_reply.keys == typing, "the typing around a reply is kept whole");
    require(with_reply.answers.device_attributes || with_reply.answers.colour_255 ||
                with_reply.answers.kitty_images == true,
            "the reply is taken");
    return 0;
}
