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

    std::string park_anywhere() const override {
        TerminalPen anywhere;
        return encode_cell_park(picture_, anywhere);
    }

    // The cells go with the text when the screen is cleared.
    std::string remove() override { return {}; }

    // A cut leaves nothing of the cells' own open: the sequences every way
    // ends alike (SGR 0 among them) end it.
    std::string cut_short() const override { return {}; }

    void text_written() override {
        pen_.column = -1;
        pen_.row = -1;
    }

    int pixel_scale() const override { return 0; }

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
    StripDrawing(TerminalGraphics graphics, std::uint32_t first_image_id, Interrupted interrupted,
                 int largest_scale)
        : picture_(make_pixel_picture({}, graphics, first_image_id, largest_scale)),
          interrupted_(interrupted) {}

    std::string start(const TerminalSize& terminal, const Screen& screen,
                      std::optional<ScanPosition> scan) override {
        return encode_pixel_redraw(picture_, terminal, screen, scan, interrupted_);
    }

    void mark(int column, int) override { mark_pixel_column(picture_, column); }

    std::string changes(const Screen& screen, std::optional<ScanPosition> scan,
                        bool unfinished_too) override {
        return encode_pixel_update(picture_, screen, scan, unfinished_too, interrupted_);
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

    // The strips' park is an absolute move already.
    std::string park_anywhere() const override { return encode_pixel_park(picture_); }

    std::string remove() override { return encode_pixel_removal(picture_); }

    std::string cut_short() const override { return encode_pixel_cut_short(picture_); }

    // Every strip is placed at a cell by its own move.
    void text_written() override {}

    int pixel_scale() const override { return ::pixel_scale(picture_.geometry); }

  private:
    PixelPicture picture_;
    Interrupted interrupted_;
};

} // namespace

std::unique_ptr<TerminalDrawing> make_drawing(TerminalGraphics graphics, const DacPalette& dac,
                                              bool truecolor, std::uint32_t first_image_id,
                                              Interrupted interrupted, int largest_scale) {
    if (graphics == TerminalGraphics::cells) {
        return std::make_unique<CellDrawing>(dac, truecolor);
    }
    return std::make_unique<StripDrawing>(graphics, first_image_id, interrupted, largest_scale);
}
