// The installed program: `cmake --install` into a fresh prefix, the files it
// puts there, the installed binary run as a user would, and the Debian package
// that cpack builds from the same install rules.
#include "support/child_process.h"
#include "support/offscreen_render.h"
#include "support/png_reader.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

const std::string example_input = "-2 1.5 -1.25 1.25\n";
const std::string prompt = " Enter: Min X  Max X  Min Y  Max Y;   Example -2 1.5 -1.25 1.25 \r\n";
const std::string example_echo = " Input values:   -2.000000   1.500000  -1.250000   1.250000 \r\n";

const std::string program_path = "bin/mandelview";
const std::string manual_path = "share/man/man1/mandelview.1";
const std::string desktop_entry_path = "share/applications/mandelview.desktop";

struct CommandResult {
    bool started = false; // false when the program is not there to run
    int status = -1;
    std::string out;
    std::string err;
};

// Runs argv[0] from PATH with this process's environment, stdin from
// /dev/null, and stdout and stderr collected apart.
CommandResult run_command(const std::vector<std::string>& argv) {
    ensure_standard_streams_open();
    CommandResult result;
    char out_path[] = "/tmp/mandelview-command-XXXXXX";
    char err_path[] = "/tmp/mandelview-command-XXXXXX";
    const int out_fd = mkstemp(out_path);
    const int err_fd = mkstemp(err_path);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_fd, STDERR_FILENO);
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    pid_t child = 0;
    if (out_fd >= 0 && err_fd >= 0 &&
        posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ) == 0) {
        int status = 0;
        waitpid(child, &status, 0);
        result.started = true;
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = read_file(out_path);
        result.err = read_file(err_path);
    }
    posix_spawn_file_actions_destroy(&actions);
    for (int fd : {out_fd, err_fd}) {
        if (fd >= 0) {
            close(fd);
        }
    }
    unlink(out_path);
    unlink(err_path);
    return result;
}

bool tool_available(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (!folder.empty() && access((folder + "/" + name).c_str(), X_OK) == 0) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

// Whether word stands in text with no letter, digit or underscore next to it.
bool contains_word(const std::string& text, const std::string& word) {
    auto part_of_word = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
    };
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        const bool starts = at == 0 || !part_of_word(text[at - 1]);
        const std::size_t end = at + word.size();
        if (starts && (end == text.size() || !part_of_word(text[end]))) {
            return true;
        }
    }
    return false;
}

// Runs of white space as one blank, so that text compares across line breaks
// and column padding.
std::string collapsed(const std::string& text) {
    std::string out;
    for (char c : text) {
        const bool blank = c == ' ' || c == '\t' || c == '\r' || c == '\n';
        if (!blank) {
            out += c;
        } else if (!out.empty() && out.back() != ' ') {
            out += ' ';
        }
    }
    while (!out.empty() && out.back() == ' ') {
        out.pop_back();
    }
    return out;
}

class InstalledTree : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        folder = make_temporary_folder();
        if (folder.empty()) {
            install.err = "no temporary folder";
            return;
        }
        prefix = folder + "/prefix";
        unsetenv("DESTDIR"); // it would move the whole tree elsewhere
        install =
            run_command({CMAKE_COMMAND, "--install", MANDELVIEW_BUILD_DIR, "--prefix", prefix});
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        if (!folder.empty()) {
            fs::remove_all(folder, ignored);
        }
    }
    void SetUp() override { ASSERT_EQ(install.status, 0) << install.out << install.err; }
    static std::string installed(const std::string& relative) { return prefix + "/" + relative; }

    static ChildResult run_installed(const std::string& input, std::vector<std::string> settings) {
        ChildRun run;
        run.input = input;
        run.environment = std::move(settings);
        return run_child(installed(program_path), run);
    }

    // The manual as plain text, without bold or underlining.
    static CommandResult rendered_manual() {
        return run_command({"groff", "-man", "-Tascii", "-P-cbou", installed(manual_path)});
    }

    static std::string folder;
    static std::string prefix;
    static CommandResult install;
};

std::string InstalledTree::folder;
std::string InstalledTree::prefix;
CommandResult InstalledTree::install;

TEST_F(InstalledTree, HoldsTheProgramItsManualAndItsDesktopEntryOnly) {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(prefix)) {
        if (!entry.is_directory()) {
            files.insert(fs::relative(entry.path(), prefix).string());
        }
    }
    EXPECT_EQ(files, (std::set<std::string>{program_path, manual_path, desktop_entry_path}));
    EXPECT_EQ(access(installed(program_path).c_str(), X_OK), 0);
}

TEST_F(InstalledTree, ProgramRunsTheExampleOffscreen) {
    const std::string snapshot = folder + "/example.png";
    const ChildResult run = run_installed(
        example_input, {"MANDELVIEW_DISPLAY=offscreen", "MANDELVIEW_SNAPSHOT=" + snapshot});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, prompt + example_echo);
    EXPECT_EQ(run.err, "");
    const auto image = read_indexed_png(snapshot);
    ASSERT_TRUE(image.has_value()) << "no snapshot at " << snapshot;
    EXPECT_EQ(image->palette.size(), 256u);
    const Screen expected = render_offscreen({-2, 1.5, -1.25, 1.25});
    EXPECT_EQ(image->indices,
              std::vector<std::uint8_t>(expected.pixels.begin(), expected.pixels.end()));
}

// On a UTF-8 terminal, and as man renders it in other locales.
TEST_F(InstalledTree, ManualRendersWithoutWarnings) {
    for (const char* device : {"-Tutf8", "-Tlatin1", "-Tascii"}) {
        const CommandResult check =
            run_command({"groff", "-man", device, "-ww", "-z", installed(manual_path)});
        if (!check.started) {
            GTEST_SKIP() << "groff is not installed";
        }
        EXPECT_EQ(check.status, 0) << device;
        EXPECT_EQ(check.out + check.err, "") << device;
    }
}

TEST_F(InstalledTree, ManualHasAWhatisLine) {
    const CommandResult check = run_command({"lexgrog", installed(manual_path)});
    if (!check.started) {
        GTEST_SKIP() << "lexgrog (man-db) is not installed";
    }
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_NE(check.out.find("\"mandelview - "), std::string::npos) << check.out;
}

// Every line the program writes in these runs, and every value its settings
// accept, stands in the manual as the program writes it.
TEST_F(InstalledTree, ManualShowsWhatTheProgramWrites) {
    const CommandResult manual = rendered_manual();
    if (!manual.started) {
        GTEST_SKIP() << "groff is not installed";
    }
    ASSERT_EQ(manual.status, 0) << manual.err;
    const std::string text = collapsed(manual.out);
    EXPECT_NE(text.find("mandelview " PROJECT_VERSION), std::string::npos);

    struct Case {
        std::string input;
        std::vector<std::string> settings;
    };
    const std::vector<Case> cases = {
        {example_input, {"MANDELVIEW_DISPLAY=offscreen"}},
        {"1 1 0 1\n", {"MANDELVIEW_DISPLAY=offscreen"}},
        {example_input, {"MANDELVIEW_DISPLAY=offscreen", "MANDELVIEW_ADAPTER=ega"}},
        {"-1e400 1 -1 1\n", {"MANDELVIEW_DISPLAY=offscreen"}},
        {"-1e200 1e200 -1 1\n", {"MANDELVIEW_DISPLAY=offscreen"}},
        {example_input, {"MANDELVIEW_DISPLAY=offscreen", "NO87=no coprocessor"}},
    };
    for (const Case& c : cases) {
        const ChildResult run = run_installed(c.input, c.settings);
        for (const std::string& line : lines_of(run.out + run.err)) {
            if (const std::string wanted = collapsed(line); !wanted.empty()) {
                EXPECT_NE(text.find(wanted), std::string::npos) << "not in the manual: " << line;
            }
        }
    }

    for (const char* setting : {"MANDELVIEW_DISPLAY", "MANDELVIEW_ADAPTER"}) {
        EXPECT_TRUE(contains_word(text, setting));
        const ChildResult run = run_installed("", {std::string(setting) + "=unknown"});
        EXPECT_EQ(run.exit_status, 2);
        const std::string marker = "accepted values: ";
        const std::size_t at = run.err.find(marker);
        ASSERT_NE(at, std::string::npos) << run.err;
        std::istringstream values(collapsed(run.err.substr(at + marker.size())));
        std::string value;
        while (std::getline(values, value, ',')) {
            value = collapsed(value);
            EXPECT_TRUE(contains_word(text, value))
                << setting << " value not in the manual: " << value;
        }
    }
}

TEST_F(InstalledTree, DesktopEntryStartsTheProgramInATerminal) {
    std::map<std::string, std::string> keys;
    for (const std::string& line : lines_of(read_file(installed(desktop_entry_path)))) {
        if (const std::size_t equals = line.find('='); equals != std::string::npos) {
            keys[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    EXPECT_EQ(keys["Type"], "Application");
    EXPECT_EQ(keys["Name"], "mandelview");
    EXPECT_EQ(keys["Exec"], fs::path(program_path).filename().string());
    EXPECT_EQ(keys["Terminal"], "true");
    EXPECT_FALSE(keys["Comment"].empty());
    EXPECT_FALSE(keys["Categories"].empty());

    const CommandResult check =
        run_command({"desktop-file-validate", installed(desktop_entry_path)});
    if (!check.started) {
        GTEST_SKIP() << "desktop-file-validate (desktop-file-utils) is not installed";
    }
    EXPECT_EQ(check.status, 0);
    EXPECT_EQ(check.out + check.err, "") << "errors, warnings and hints all count";
}

// "Name: value" lines of a control file, continuation lines left out.
std::map<std::string, std::string> control_fields(const std::string& control) {
    std::map<std::string, std::string> fields;
    for (const std::string& line : lines_of(control)) {
        if (const std::size_t colon = line.find(": ");
            colon != std::string::npos && !line.starts_with(" ")) {
            fields[line.substr(0, colon)] = line.substr(colon + 2);
        }
    }
    return fields;
}

// The package names of a Depends field, without versions; alternatives count.
std::set<std::string> depended_packages(const std::string& depends) {
    std::set<std::string> names;
    std::string entry;
    std::istringstream entries(depends);
    while (std::getline(entries, entry, ',')) {
        std::istringstream alternatives(entry);
        std::string alternative;
        while (std::getline(alternatives, alternative, '|')) {
            std::istringstream words(alternative);
            std::string name;
            words >> name;
            name = name.substr(0, name.find_first_of("(:"));
            if (!name.empty()) {
                names.insert(name);
            }
        }
    }
    return names;
}

// The shared libraries the built program names as NEEDED.
std::vector<std::string> needed_libraries(const std::string& binary) {
    std::vector<std::string> libraries;
    const CommandResult dynamic = run_command({"readelf", "-d", binary});
    for (const std::string& line : lines_of(dynamic.out)) {
        const std::size_t open = line.find("(NEEDED)");
        const std::size_t left = line.find('[');
        const std::size_t right = line.find(']');
        if (open != std::string::npos && left != std::string::npos && right > left) {
            libraries.push_back(line.substr(left + 1, right - left - 1));
        }
    }
    return libraries;
}

// The installed packages that hold a file of that name.
std::set<std::string> packages_holding(const std::string& file_name) {
    std::set<std::string> packages;
    const CommandResult search = run_command({"dpkg", "-S", "*/" + file_name});
    for (const std::string& line : lines_of(search.out)) {
        const std::size_t separator = line.find(": /");
        if (separator == std::string::npos || line.starts_with("diversion")) {
            continue;
        }
        std::istringstream names(line.substr(0, separator));
        std::string name;
        while (std::getline(names, name, ',')) {
            name = collapsed(name);
            packages.insert(name.substr(0, name.find(':')));
        }
    }
    return packages;
}

TEST(DebianPackage, DependsOnTheLibrariesItLinksAndHoldsItsFilesUnderUsr) {
    for (const char* tool : {"dpkg-deb", "dpkg-shlibdeps", "readelf"}) {
        if (!tool_available(tool)) {
            GTEST_SKIP() << tool << " is not installed";
        }
    }
    const std::string folder = make_temporary_folder();
    ASSERT_FALSE(folder.empty());
    const CommandResult pack =
        run_command({CPACK_COMMAND, "-G", "DEB", "--config",
                     std::string(MANDELVIEW_BUILD_DIR) + "/CPackConfig.cmake", "-B", folder});
    ASSERT_EQ(pack.status, 0) << pack.out << pack.err;
    std::vector<std::string> packages;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == ".deb") {
            packages.push_back(entry.path().string());
        }
    }
    ASSERT_EQ(packages.size(), 1u) << pack.out;
    const std::string package = packages.front();

    const CommandResult architecture = run_command({"dpkg", "--print-architecture"});
    auto fields = control_fields(run_command({"dpkg-deb", "-f", package}).out);
    EXPECT_EQ(fields["Package"], "mandelview");
    EXPECT_EQ(fields["Version"], PROJECT_VERSION);
    EXPECT_EQ(fields["Section"], "graphics");
    EXPECT_EQ(fields["Architecture"], collapsed(architecture.out));
    EXPECT_NE(fields["Maintainer"].find('@'), std::string::npos);
    EXPECT_FALSE(fields["Description"].empty());
    EXPECT_EQ(fs::path(package).filename().string(),
              "mandelview_" PROJECT_VERSION "_" + collapsed(architecture.out) + ".deb");

    // Each library the program links comes from a package that Depends names;
    // the program's own (libpng, and SDL2, terminfo, libsixel and zlib for the
    // displays the build has) are among them whatever else the build adds.
    ASSERT_FALSE(fields["Depends"].empty()) << "the package depends on nothing";
    const std::set<std::string> depends = depended_packages(fields["Depends"]);
    const std::vector<std::string> needed = needed_libraries(MANDELVIEW_BINARY);
    std::vector<std::string> own = {"libpng16.so.16"};
    if (MANDELVIEW_WINDOW) {
        own.push_back("libSDL2-2.0.so.0");
    }
    if (MANDELVIEW_TERMINAL) {
        own.push_back("libtinfo.so.6");
        own.push_back("libsixel.so.1");
        own.push_back("libz.so.1");
    }
    for (const std::string& library : own) {
        EXPECT_NE(std::find(needed.begin(), needed.end(), library), needed.end()) << library;
    }
    for (const std::string& library : needed) {
        const std::set<std::string> holders = packages_holding(library);
        EXPECT_TRUE(std::any_of(holders.begin(), holders.end(),
                                [&](const std::string& name) { return depends.contains(name); }))
            << library << " comes from none of the packages in Depends: " << fields["Depends"];
    }

    std::map<std::string, std::string> files; // path -> mode and owner
    for (const std::string& line : lines_of(run_command({"dpkg-deb", "-c", package}).out)) {
        std::istringstream columns(line);
        std::string mode, owner, size, date, time, path;
        columns >> mode >> owner >> size >> date >> time >> path;
        EXPECT_TRUE(path.starts_with("./usr/")) << line;
        if (!mode.starts_with("d")) {
            files[path] = mode + " " + owner;
        }
    }
    EXPECT_EQ(files, (std::map<std::string, std::string>{
                         {"./usr/bin/mandelview", "-rwxr-xr-x root/root"},
                         {"./usr/share/man/man1/mandelview.1", "-rw-r--r-- root/root"},
                         {"./usr/share/applications/mandelview.desktop", "-rw-r--r-- root/root"},
                     }));
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

} // namespace
