#include "platform/display/sequences.h"
#include "platform/display/text_screen.h"

#include <fcntl.h>
#include <string>
#include <unistd.h>

void clear_text_screen() {
    const int terminal = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0) {
        return;
    }
    const std::string home_and_clear =
        std::string(sequences::cursor_home) + std::string(sequences::clear_screen);
    if (write(terminal, home_and_clear.data(), home_and_clear.size()) < 0) {
        // The terminal keeps what it showed; the program's output still follows.
    }
    close(terminal);
}
