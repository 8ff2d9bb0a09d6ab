// The three ways the terminal display draws the picture (half-block cells,
// sixel images, kitty images) behind one interface, so that the backend follows
// the scan, the key wait and the ways out without asking which way it is.
#pragma once

#include "platform/display/screen.h"
#include "platform/display/terminal/graphics.h"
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

    // The way out at the restore, before the screen is cleared: what
    // clearing the text would leave of the picture is taken off.
    virtual std::string remove() = 0;
};

// The way graphics draws, in dac's colours (24-bit where truecolor); kitty
// images take ids from first_image_id on.
std::unique_ptr<TerminalDrawing> make_drawing(TerminalGraphics graphics, const DacPalette& dac,
                                              bool truecolor, std::uint32_t first_image_id);
