// Whether a terminal that took every byte a program wrote is left whole: no
// control sequence or string (a sixel image, a kitty command) left open, no
// kitty transmission left between its chunks, the synchronised update off,
// the cursor visible and the colours the terminal's own. Followed through the
// bytes as a terminal's parser would, CAN and SUB ending whatever is open.
#pragma once

#include <string>
#include <string_view>

// What the bytes leave open or changed, as words ("open-DCS", "synchronised",
// "cursor-hidden", "colours", "kitty-transmission", ...); empty when the
// terminal is left whole.
std::string left_open_by(std::string_view bytes);
