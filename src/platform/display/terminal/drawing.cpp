#include "platform/display/terminal/drawing.h"

#include "platform/display/terminal/cell_picture.h"
#include "platform/display/terminal/colours.h"
#include "platform/display/terminal/pixel_picture.h"

namespace {

// Two pixels per character cell: each cell is sent once it is complete, in a
// batch once a 24th of the picture's columns is finished, or after a second.
class CellDrawing final : public TerminalDrawing {
  public:
    CellDrawing(const DacPalette& dac, bool truecolor)
        : colours_(terminal_palette(dac, truecolor)), truecolor_(truecolor) {}

    std::string start(const TerminalSize& terminal, const Screen& screen,
                      std::optional<ScanPosition> scan) override {
        std::string out =
            encode_cell_redraw(picture_, terminal, screen, colours_, truecolor_, scan, pen_);
        columns_finished_at_update_ = scan ? finished_cell_columns(picture_.geometry, *scan) : 0;
        return out;
    }

    void mark(int column, int row) override { mark_pixel(picture_, column, row); }

    std::string changes(const Screen& screen, std::optional<ScanPosition> scan, bool) override {
        return encode_cell_update(picture_, screen, colours_, truecolor_, scan, pen_);
    }

    std::optional<std::string> drawing_update(const Screen& screen, ScanPosition scan,
                                              std::chrono::milliseconds since) override {
        const int finished = finished_cell_columns(picture_.geometry, scan);
        if (!cell_update_due(picture_.geometry, finished - columns_finished_at_update_, since)) {
            return std::nullopt;
        }
        columns_finished_at_update_ = finished;
        return changes(screen, scan, false);
    }

    std::string park() override { return encode_cell_park(picture_, pen_); }

    // The cells go with the text when the screen is cleared.
    std::string remove() override { return {}; }

  private:
    TerminalPalette colours_;
    bool truecolor_;
    CellPicture picture_;
    TerminalPen pen_;
    int columns_finished_at_update_ = 0;
};

// The pixels themselves, in vertical strips, each one image (sixel or kitty):
// every look sends the strips finished since the last, and after a second
// without one, the strip the scan is in, so that a slow column is seen
// growing.
class StripDrawing final : public TerminalDrawing {
  public:
    StripDrawing(TerminalGraphics graphics, std::uint32_t first_image_id)
        : picture_(make_pixel_picture({}, graphics, first_image_id)) {}

    std::string start(const TerminalSize& terminal, const Screen& screen,
                      std::optional<ScanPosition> scan) override {
        return encode_pixel_redraw(picture_, terminal, screen, scan);
    }

    void mark(int column, int) override { mark_pixel_column(picture_, column); }

    std::string changes(const Screen& screen, std::optional<ScanPosition> scan,
                        bool unfinished_too) override {
        return encode_pixel_update(picture_, screen, scan, unfinished_too);
    }

    std::optional<std::string> drawing_update(const Screen& screen, ScanPosition scan,
                                              std::chrono::milliseconds since) override {
        if (std::string out = changes(screen, scan, false); !out.empty()) {
            return out;
        }
        if (since >= longest_pause) {
            if (std::string out = changes(screen, scan, true); !out.empty()) {
                return out;
            }
        }
        return std::nullopt;
    }

    std::string park() override { return encode_pixel_park(picture_); }

    std::string remove() override { return encode_pixel_removal(picture_); }

  private:
    PixelPicture picture_;
};

} // namespace

std::unique_ptr<TerminalDrawing> make_drawing(TerminalGraphics graphics, const DacPalette& dac,
                                              bool truecolor, std::uint32_t first_image_id) {
    if (graphics == TerminalGraphics::cells) {
        return std::make_unique<CellDrawing>(dac, truecolor);
    }
    return std::make_unique<StripDrawing>(graphics, first_image_id);
}
