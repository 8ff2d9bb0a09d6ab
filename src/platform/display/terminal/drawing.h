// The three ways the terminal display draws the picture (half-block cells,
// sixel images, kitty images) behind one interface, so that the backend follows
// the scan, the key wait and the ways out without asking which way it is.
#pragma once

#include "platform/display/screen.h"
#include "platform/display/terminal/graphics.h"
#include "platform/display/terminal/pixel_geometry.h"
#include "platform/display/terminal/pixel_picture.h"
#include "platform/display/terminal/scan.h"
#include "platform/display/terminal/terminal_size.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class TerminalDrawing {
  public:
    virtual ~TerminalDrawing() = default;

    // The whole picture from scratch at the terminal's size, for the switch
    // to the picture and after the terminal has changed under it: the cursor
    // hidden, the terminal cleared, and what the scan has reached sent (all
    // of it when scan is nullopt).
    virtual std::string start(const TerminalSize& terminal, const Screen& screen,
                              std::optional<ScanPosition> scan) = 0;

    // Screen pixel column, row has a new index.
    virtual void mark(int column, int row) = 0;

    // What changed, in one synchronised update: the changed cells or strips
    // the scan has finished (all of them when scan is nullopt); with
    // unfinished_too, also the strips it is in, as far as they are drawn.
    // Empty when nothing changed.
    virtual std::string changes(const Screen& screen, std::optional<ScanPosition> scan,
                                bool unfinished_too) = 0;

    // At a look while the scan goes on: the update due now, the time since
    // the last one given (an empty one may still count as the update);
    // nullopt while none is due.
    virtual std::optional<std::string>
    drawing_update(const Screen& screen, ScanPosition scan,
                   std::chrono::milliseconds since_last_update) = 0;

    // The terminal's own colours and the cursor at the start of the line
    // under the picture.
    virtual std::string park() = 0;

    // The same from wherever the cursor is, for the reset on the way out,
    // which may follow output cut short: the drawing's record of the cursor
    // and colours stays as it was.
    virtual std::string park_anywhere() const = 0;

    // The way out at the restore, before the screen is cleared: what
    // clearing the text would leave of the picture is taken off.
    virtual std::string remove() = 0;

    // After output the terminal may have taken only in part (what it had not
    // taken was discarded): what ends, in this way's own terms, whatever that
    // output left open, beyond the strings and modes every way ends alike.
    // What the terminal shows is unknown afterwards: start follows before
    // anything more is drawn.
    virtual std::string cut_short() const = 0;

    // Something else wrote to the terminal (a line on standard error): the
    // cursor is no longer where the drawing left it.
    virtual void text_written() = 0;

    // The multiple of 320 x 240 the picture is drawn at; 0 for cells, or a
    // picture in pixels smaller than 320 x 240.
    virtual int pixel_scale() const = 0;
};

// The way graphics draws, in dac's colours (24-bit where truecolor); kitty
// images take ids from first_image_id on. A picture in pixels is made a slice
// at a time, and stops between two where interrupted says so; it is drawn at
// most at largest_scale times 320 x 240.
std::unique_ptr<TerminalDrawing> make_drawing(TerminalGraphics graphics, const DacPalette& dac,
                                              bool truecolor, std::uint32_t first_image_id,
                                              Interrupted interrupted = nullptr,
                                              int largest_scale = largest_pixel_scale);
