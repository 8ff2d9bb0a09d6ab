/*
 * Copies the start-up entries into strings of its own and answers each lookup by scanning them in
 * order, returning views into those copies.
 */
#include "platform/process/environment.h"

Environment::Environment(const char* const* entries) {
    for (const char* const* entry = entries; entry != nullptr && *entry != nullptr; ++entry) {
        entries_.emplace_back(*entry);
    }
}

std::optional<std::string_view> Environment::value(std::string_view name) const {
    for (const std::string& entry : entries_) {
        const std::string_view text = entry;
        // The '=' must come right after the name, so PATH does not match "PATHEXT=x"; the size
        // test keeps that index in range.
        if (text.size() > name.size() && text.starts_with(name) && text[name.size()] == '=') {
            return text.substr(name.size() + 1);
        }
    }
    return std::nullopt;
}

std::optional<std::string_view> Environment::non_empty(std::string_view name) const {
    const auto found = value(name);
    if (found && found->empty()) {
        return std::nullopt;
    }
    return found;
}
