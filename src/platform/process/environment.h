// The environment the process started with, read once at start-up. Every
// setting, and every variable a display judges its terminal or window system
// by, is looked up here rather than with getenv: all of them see the same
// entries, whatever a library sets later, and a test can hand over entries of
// its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class Environment {
  public:
    Environment() = default;
    // A copy of entries ("NAME=value"), up to the null pointer that ends them.
    explicit Environment(const char* const* entries);

    // The value of the first entry called name; nullopt when there is none.
    std::optional<std::string_view> value(std::string_view name) const;
    // The same, with an empty value counted as unset.
    std::optional<std::string_view> non_empty(std::string_view name) const;

  private:
    std::vector<std::string> entries_;
};

// This process's environment, as it stands when asked: start-up asks once.
Environment process_environment();
