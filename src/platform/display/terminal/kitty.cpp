#include "platform/display/terminal/kitty.h"

#include "platform/display/sequences.h"

#include <algorithm>
#include <array>
#include <new>
#include <string_view>
#include <zlib.h>

namespace {

using sequences::begin_kitty_command;
using sequences::string_terminator;

// The protocol's largest chunk of payload, in base64 characters, and the
// compressed bytes that make it.
constexpr std::size_t chunk_size = 4096;
// 3072 bytes, a multiple of three, so a full chunk encodes to exactly 4096 characters without
// padding, and '=' can occur only in an image's last chunk.
constexpr std::size_t chunk_bytes = chunk_size / 4 * 3;

} // namespace

std::string base64(std::span<const std::uint8_t> bytes) {
    constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t at = 0;
    for (; at + 3 <= bytes.size(); at += 3) {
        // The bytes 4D 61 6E make the group 4D616E, whose six-bit parts 19, 22, 5 and 46 give
        // TWFu.
        const std::uint32_t group = bytes[at] << 16 | bytes[at + 1] << 8 | bytes[at + 2];
        out += alphabet[group >> 18 & 63];
        out += alphabet[group >> 12 & 63];
        out += alphabet[group >> 6 & 63];
        out += alphabet[group & 63];
    }
    // One byte left over gives two characters and two '=', two bytes give three and one: 4D alone
    // ends as TQ==, 4D 61 as TWE=.
    if (const std::size_t left = bytes.size() - at; left > 0) {
        const std::uint32_t group = bytes[at] << 16 | (left == 2 ? bytes[at + 1] << 8 : 0);
        out += alphabet[group >> 18 & 63];
        out += alphabet[group >> 12 & 63];
        out += left == 2 ? alphabet[group >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

// zlib's stream, which holds its window between the rows.
struct KittyStream::Compressor {
    z_stream stream{};
    bool started = false;

    // This also runs when KittyStream's constructor throws; started is then still false, and there
    // is no zlib state to end.
    ~Compressor() {
        if (started) {
            deflateEnd(&stream);
        }
    }
};

KittyStream::KittyStream(int width, int height, const DacPalette& dac, std::uint32_t id,
                         std::optional<KittyCells> cells)
    : width_(width), height_(height), dac_(dac), id_(id), cells_(cells),
      compressor_(std::make_unique<Compressor>()) {
    // zlib's default level: at the picture's largest sizes the best one costs
    // twice the time for a few percent fewer bytes.
    if (deflateInit(&compressor_->stream, Z_DEFAULT_COMPRESSION) != Z_OK) {
        throw std::bad_alloc();
    }
    compressor_->started = true;
}

// Defined here, where Compressor is complete, as unique_ptr needs to delete it.
KittyStream::~KittyStream() = default;

void KittyStream::compress(std::span<const std::uint8_t> rgb, bool last) {
    z_stream& stream = compressor_->stream;
    stream.next_in = const_cast<Bytef*>(rgb.data()); // zlib only reads it
    stream.avail_in = static_cast<uInt>(rgb.size());
    std::array<std::uint8_t, 16384> buffer;
    for (;;) {
        stream.next_out = buffer.data();
        stream.avail_out = static_cast<uInt>(buffer.size());
        const int result = deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
        // Z_BUF_ERROR is let through: it only means that a round had nothing left to do, as after
        // output that filled the buffer exactly.
        if (result == Z_STREAM_ERROR) {
            throw std::bad_alloc();
        }
        pending_.insert(pending_.end(), buffer.data(), stream.next_out);
        // A full buffer may mean that more output waits, so the loop ends on spare room; the
        // finishing call must go on to Z_STREAM_END, or the stream would lack its end.
        if (last ? result == Z_STREAM_END : stream.avail_out != 0) {
            return;
        }
    }
}

// The chunks that pending_ fills: each but the last of the image says that more
// follow (m=1), so a chunk goes out only once a byte after it is known, or the
// image is complete.
void KittyStream::append_chunks(std::string& out, bool last) {
    std::size_t at = 0;
    // Without last, 7000 pending bytes send two chunks and keep 856, and exactly 3072 are held
    // back. With last, at == 0 lets one chunk out even when nothing is pending, so that m=0 is
    // still sent.
    while (pending_.size() - at > chunk_bytes || (last && (at < pending_.size() || at == 0))) {
        const std::size_t size = std::min(chunk_bytes, pending_.size() - at);
        const bool more = !last || at + size < pending_.size();
        out += begin_kitty_command;
        if (!first_chunk_sent_) {
            first_chunk_sent_ = true;
            // f=24: 8-bit red, green, blue; o=z: zlib; C=1: the cursor stays.
            out += "a=T,f=24,o=z,s=" + std::to_string(width_) + ",v=" + std::to_string(height_) +
                   ",i=" + std::to_string(id_) + ",p=1,C=1,";
            if (cells_) {
                out += "c=" + std::to_string(cells_->columns) +
                       ",r=" + std::to_string(cells_->rows) + ',';
            }
        }
        out += more ? "q=2,m=1;" : "q=2,m=0;";
        out += base64(std::span(pending_).subspan(at, size));
        out += string_terminator;
        at += size;
        // With nothing pending, at stays 0 and the loop's condition would hold forever without
        // this.
        if (!more) {
            break;
        }
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(at));
}

// Colours are read through the palette reference the stream keeps, so the palette must outlive the
// stream and stay unchanged until the last row is added.
void KittyStream::add_rows(std::span<const std::uint8_t> rows, std::string& out) {
    std::vector<std::uint8_t> rgb;
    rgb.reserve(rows.size() * 3);
    for (const std::uint8_t index : rows) {
        rgb.push_back(dac_to_8bit(dac_[index].red));
        rgb.push_back(dac_to_8bit(dac_[index].green));
        rgb.push_back(dac_to_8bit(dac_[index].blue));
    }
    compress(rgb, false);
    append_chunks(out, false);
}

void KittyStream::finish(std::string& out) {
    compress({}, true);
    append_chunks(out, true);
}

std::string encode_kitty_delete(std::uint32_t id) {
    std::string out(begin_kitty_command);
    out += "a=d,d=I,i=" + std::to_string(id) + ",q=2";
    out += string_terminator;
    return out;
}

std::string encode_kitty_transmission_end() {
    std::string out(begin_kitty_command);
    out += "q=2,m=0";
    out += string_terminator;
    return out;
}
