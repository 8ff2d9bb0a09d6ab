/*
 * Judges a switch by its first character alone: "0" is off, "1" is on, and an empty file counts as
 * unreadable.
 */
#include "platform/process/posix_kernel_switch.h"

#include <cstdio>

bool kernel_switch_on(const char* path, bool when_unreadable) {
    std::FILE* setting = std::fopen(path, "r");
    if (setting == nullptr) {
        return when_unreadable;
    }
    const int first = std::fgetc(setting);
    std::fclose(setting);
    return first == EOF ? when_unreadable : first != '0';
}
