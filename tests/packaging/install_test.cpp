// The installed program: `cmake --install` into a fresh prefix, the files it
// puts there, the installed binary run as a user would, and the Debian package
// that cpack builds from the same install rules.
#include "platform/display/vga_palette.h"
#include "support/child_process.h"
#include "support/offscreen_render.h"
#include "support/png_reader.h"
#include "support/window_picture.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <spawn.h>
#include <sstream>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs cmake --install once for the InstalledTree tests and cpack once for the DebianPackage
// tests, each into a temporary folder that the suite removes at its end, and checks what comes
// out. Outside tools go through run_command, whose CommandResult keeps a tool that could not be
// started apart from one that ran and complained, so that a test can skip on the first and fail on
// the second. The installed program itself is run through run_child with settings of the test's
// choosing. Both suites measure against the one list in installed_files, as paths relative to the
// prefix, or below ./usr/ in the package. What the program draws is compared with pictures
// rendered inside the test process.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// The order is min x, max x, min y, max y. The same four numbers are passed to render_offscreen as
// {-2, 1.5, -1.25, 1.25} wherever the example picture is expected, so a change here has to be made
// there too.
const std::string example_input = "-2 1.5 -1.25 1.25\n";
// Compared byte for byte, so the blanks at both ends and the carriage return before the line feed
// count.
const std::string prompt = " Enter: Min X  Max X  Min Y  Max Y;   Example -2 1.5 -1.25 1.25 \r\n";
const std::string example_echo = " Input values:   -2.000000   1.500000  -1.250000   1.250000 \r\n";

// The paths below are built from this string while the program starts up. Initialisation within a
// source file follows the order of definition, so it has to stay above them.
const std::string app_id = MANDELVIEW_APP_ID;
const std::string program_path = "bin/mandelview";
const std::string companion_path = "bin/mandelview-explore";
const std::string manual_path = "share/man/man1/mandelview.1.gz";
const std::string companion_manual_path = "share/man/man1/mandelview-explore.1.gz";
const std::string desktop_entry_path = "share/applications/" + app_id + ".desktop";
const std::string metainfo_path = "share/metainfo/" + app_id + ".metainfo.xml";
const std::string copyright_path = "share/doc/mandelview/copyright";
const std::string changelog_path = "share/doc/mandelview/changelog.gz";
const std::string screenshot_in_repository = "packaging/screenshots/example.png";
// Each size is a multiple of 8, which the block comparison of the icons relies on: for a size of
// 8k the picture is 6k high, each band is k, and the 8 x 6 blocks are k x k pixels with nothing
// left over.
constexpr std::array<int, 3> icon_sizes = {48, 128, 256};

// A size of 48 gives share/icons/hicolor/48x48/apps/mandelview.png.
std::string icon_path(int size) {
    const std::string square = std::to_string(size) + "x" + std::to_string(size);
    return "share/icons/hicolor/" + square + "/apps/mandelview.png";
}

// Everything the install puts under its prefix.
std::set<std::string> installed_files() {
    // The tests compare whole sets, so a file added to the install rules has to be added here and
    // to the README's Install section, or both the tree and the package tests fail.
    std::set<std::string> files = {program_path,          companion_path,     manual_path,
                                   companion_manual_path, desktop_entry_path, metainfo_path,
                                   copyright_path,        changelog_path};
    for (int size : icon_sizes) {
        files.insert(icon_path(size));
    }
    return files;
}

// The defaults describe a command that never ran, and -1 is no success: a suite that gives up
// early can leave the result untouched and its SetUp still fails.
struct CommandResult {
    bool started = false; // false when the program is not there to run
    // The exit code, 0 to 255, or -1 when the program did not start or was ended by a signal.
    int status = -1;
    std::string out;
    std::string err;
};

// Runs argv[0] from PATH with this process's environment, but for TMPDIR:
// a folder of the test's own, so that whatever a tool leaves there (lintian
// leaves a database file) goes with the test. Stdin from /dev/null, stdout
// and stderr collected apart.
CommandResult run_command(const std::vector<std::string>& argv) {
    // Comes before the two output files are opened: the child's descriptors 0 to 2 are replaced
    // below, so neither file may have landed on one of those numbers.
    ensure_standard_streams_open();
    CommandResult result;
    std::vector<std::string> environment = {"TMPDIR=" + make_temporary_folder()};
    // The inherited TMPDIR is left out, not just preceded by the new one, since with two entries
    // of the same name it would be up to the tool which one it sees.
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!std::string_view(*entry).starts_with("TMPDIR=")) {
            environment.emplace_back(*entry);
        }
    }
    // posix_spawnp takes a list of plain pointers, so the strings behind them have to live until
    // it returns; that is why environment is a named local.
    std::vector<char*> envp = exec_list(environment);
    // Files, not pipes: a tool that writes a lot to both streams cannot stall on a full pipe while
    // this process is waiting for it to end.
    const UnnamedFile out, err;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A tool that tries to read its input gets the end of the file at once and does not wait for
    // someone at the terminal.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out.fd(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.fd(), STDERR_FILENO);
    std::vector<char*> args = exec_list(argv);
    pid_t child = 0;
    // posix_spawnp returns 0 or an error number. On an error, or without the output files, started
    // stays false and there is no child to wait for.
    if (out.fd() >= 0 && err.fd() >= 0 &&
        posix_spawnp(&child, args[0], &actions, nullptr, args.data(), envp.data()) == 0) {
        int status = 0;
        // The child has ended before its output is read, so both files are complete by then.
        waitpid(child, &status, 0);
        result.started = true;
        // WEXITSTATUS means something only after a normal exit. A crash becomes -1 and so cannot
        // be taken for any exit code.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = out.contents();
        result.err = err.contents();
    }
    posix_spawn_file_actions_destroy(&actions);
    return result;
}

// Looks for an executable of that name in the folders of PATH without running it. The package
// suite needs the answer before it starts cpack; tests that run a tool themselves look at
// CommandResult::started.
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

// The line feeds are dropped but a carriage return stays at the end of its line. Empty text gives
// no line, and a final line feed opens no further one: "a\nb\n" and "a\nb" both give two lines.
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
        // std::isalnum is undefined for negative values, which a plain char can have for bytes
        // beyond ASCII, hence the cast.
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
    };
    // A rejected hit moves the search on by one character only. Looking for "ega" in "mega ega",
    // the hit at 1 fails because of the m before it, and the one at 5 is accepted.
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
        // A blank is added only after a character that is not one, so leading white space vanishes
        // and a run counts once: " Input values:   -2.000000 \r\n" becomes "Input values:
        // -2.000000".
        const bool blank = c == ' ' || c == '\t' || c == '\r' || c == '\n';
        if (!blank) {
            out += c;
        } else if (!out.empty() && out.back() != ' ') {
            out += ' ';
        }
    }
    // A run at the end of the text has left one blank behind, which goes here.
    while (!out.empty() && out.back() == ' ') {
        out.pop_back();
    }
    return out;
}

// All the tests share one installation, so they treat the prefix as read-only; what a test writes
// goes into folder, next to the prefix.
class InstalledTree : public ::testing::Test {
  protected:
    // The order matters: the prefix lies in the folder, the install needs the prefix, and the
    // manual is unpacked from the installed tree.
    static void SetUpTestSuite() {
        folder = make_temporary_folder();
        if (folder.empty()) {
            // With the status still at -1, SetUp fails every test and shows this text as the
            // reason.
            install.err = "no temporary folder";
            return;
        }
        prefix = folder + "/prefix";
        unsetenv("DESTDIR"); // it would move the whole tree elsewhere
        install =
            run_command({CMAKE_COMMAND, "--install", MANDELVIEW_BUILD_DIR, "--prefix", prefix});
        // groff reads no compressed file; man decompresses it first, as here.
        manual_text = folder + "/mandelview.1";
        // The stream is a temporary that is closed at the end of the statement, so the whole text
        // is on disk before groff is given the file. After a failed install the file holds nothing
        // of use, but then SetUp stops the tests first.
        std::ofstream(manual_text, std::ios::binary)
            << run_command({"gzip", "-dc", installed(manual_path)}).out;
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        if (!folder.empty()) {
            fs::remove_all(folder, ignored);
        }
    }
    // A fatal failure in SetUp keeps the test body from running, so the tests can take the
    // installed tree for granted.
    void SetUp() override { ASSERT_EQ(install.status, 0) << install.out << install.err; }
    static std::string installed(const std::string& relative) { return prefix + "/" + relative; }

    // Each setting is a NAME=value string for the environment of the run; the input is what the
    // program would be given at its prompt.
    static ChildResult run_installed(const std::string& input, std::vector<std::string> settings) {
        ChildRun run;
        run.input = input;
        run.environment = std::move(settings);
        return run_child(installed(program_path), run);
    }

    // The manual as plain text, without bold or underlining.
    static CommandResult rendered_manual() {
        // The options after -P go to groff's terminal driver and turn off colour sequences, bold,
        // overstriking and underlining. Any of these would put control characters between the
        // letters and defeat a plain text search.
        return run_command({"groff", "-man", "-Tascii", "-P-cbou", manual_text});
    }

    // Static, like the rest of the state, because the suite's set-up and tear-down run outside any
    // test object. Empty when no folder could be made, in which case there is nothing to remove.
    static std::string folder;
    static std::string prefix;
    static std::string manual_text; // the manual decompressed
    static CommandResult install;
};

std::string InstalledTree::folder;
std::string InstalledTree::prefix;
std::string InstalledTree::manual_text;
CommandResult InstalledTree::install;

// The paths the README's Install section names in backquotes, with the
// desktop id it shows turned into the one this build has.
std::set<std::string> files_the_readme_lists() {
    const std::string readme = read_file(MANDELVIEW_SOURCE_DIR "/README.md");
    // The line feeds around the heading make it match as a whole line. Without that heading start
    // is npos and the substr below throws, which fails the test.
    const std::size_t start = readme.find("\n## Install\n");
    // When Install is the last section there is no next heading and end is npos; end - start is
    // then larger than what remains, and substr stops at the end of the text.
    const std::size_t end = readme.find("\n## ", start + 1);
    const std::string section = readme.substr(start, end - start);
    std::vector<std::string> paths;
    for (std::size_t open = section.find('`'); open != std::string::npos;
         open = section.find('`', open + 1)) {
        const std::size_t close = section.find('`', open + 1);
        if (close == std::string::npos) {
            break;
        }
        const std::string quoted = section.substr(open + 1, close - open - 1);
        // Quoted commands and file names outside the two installed folders are passed over, as is
        // anything with a blank in it.
        if ((quoted.starts_with("bin/") || quoted.starts_with("share/")) &&
            quoted.find(' ') == std::string::npos) {
            paths.push_back(quoted);
        }
        // The search goes on behind the closing quote. Otherwise that quote would be taken for an
        // opening one, and the prose between two quoted pieces would be read as a path.
        open = close;
    }
    // The README's id is read from its own desktop entry path: share/applications/a.b.desktop
    // gives a.b. The paths are gathered first because one that contains the id may stand before
    // that entry.
    std::string readme_id;
    const std::string applications = "share/applications/";
    for (const std::string& path : paths) {
        if (path.starts_with(applications) && path.ends_with(".desktop")) {
            readme_id = path.substr(applications.size(),
                                    path.size() - applications.size() - std::strlen(".desktop"));
        }
    }
    std::set<std::string> files;
    for (std::string path : paths) {
        // Without an id nothing is replaced. An empty string is found at position 0 of any path,
        // so app_id would be put in front of every one.
        if (const std::size_t at = readme_id.empty() ? std::string::npos : path.find(readme_id);
            at != std::string::npos) {
            path.replace(at, readme_id.size(), app_id);
        }
        files.insert(path);
    }
    return files;
}

TEST_F(InstalledTree, HoldsExactlyTheFilesTheReadmeLists) {
    std::set<std::string> files;
    // Only files are gathered, so an empty folder left by the install goes unnoticed, while a file
    // too many shows up as surely as a missing one.
    for (const auto& entry : fs::recursive_directory_iterator(prefix)) {
        if (!entry.is_directory()) {
            files.insert(fs::relative(entry.path(), prefix).string());
        }
    }
    EXPECT_EQ(files, installed_files());
    EXPECT_EQ(files_the_readme_lists(), files);
    EXPECT_EQ(access(installed(program_path).c_str(), X_OK), 0);
    EXPECT_EQ(access(installed(companion_path).c_str(), X_OK), 0);
}

// The most compression and neither a file name nor a time in the header, so
// the same text always gives the same bytes.
TEST_F(InstalledTree, CompressedFilesAreReproducibleGzip) {
    for (const std::string& path : {manual_path, companion_manual_path, changelog_path}) {
        SCOPED_TRACE(path);
        const std::string bytes = read_file(installed(path));
        // The fixed part of a gzip header is 10 bytes long, so this keeps the indices below inside
        // the string.
        ASSERT_GE(bytes.size(), 10u);
        EXPECT_EQ(bytes.substr(0, 3), std::string("\x1f\x8b\x08"));
        // Bit 0x08 of the flag byte announces a stored file name.
        const auto flags = static_cast<unsigned char>(bytes[3]);
        EXPECT_EQ(flags & 0x08, 0) << "a file name is stored";
        EXPECT_EQ(bytes.substr(4, 4), std::string(4, '\0')) << "a time is stored";
        // This header byte is the compressor's own note of how hard it tried: 2 stands for the
        // slowest, strongest setting.
        EXPECT_EQ(static_cast<unsigned char>(bytes[8]), 2) << "not the most compression";
    }
}

TEST_F(InstalledTree, ProgramRunsTheExampleOffscreen) {
    // Beside the prefix, not in it, so that the picture does not turn up as an extra file when the
    // installed ones are listed.
    const std::string snapshot = folder + "/example.png";
    const ChildResult run = run_installed(
        example_input, {"MANDELVIEW_DISPLAY=offscreen", "MANDELVIEW_SNAPSHOT=" + snapshot});
    EXPECT_EQ(run.exit_status, 0);
    // An exact match: a run that succeeds prints the prompt and the echo and not a word about the
    // snapshot.
    EXPECT_EQ(run.out, prompt + example_echo);
    EXPECT_EQ(run.err, "");
    const auto image = read_indexed_png(snapshot);
    ASSERT_TRUE(image.has_value()) << "no snapshot at " << snapshot;
    EXPECT_EQ(image->palette.size(), 256u);
    // Rendered in this process from the bounds in example_input. The palette indices are compared
    // pixel by pixel, so the installed binary has to agree exactly with the code the test links.
    const Screen expected = render_offscreen({-2, 1.5, -1.25, 1.25});
    EXPECT_EQ(image->indices,
              std::vector<std::uint8_t>(expected.pixels.begin(), expected.pixels.end()));
}

// On a UTF-8 terminal, and as man renders it in other locales.
TEST_F(InstalledTree, ManualRendersWithoutWarnings) {
    // With -ww groff reports every kind of warning and with -z it prints no page, so whatever it
    // does write is a complaint.
    for (const char* device : {"-Tutf8", "-Tlatin1", "-Tascii"}) {
        const CommandResult check =
            run_command({"groff", "-man", device, "-ww", "-z", manual_text});
        if (!check.started) {
            GTEST_SKIP() << "groff is not installed";
        }
        EXPECT_EQ(check.status, 0) << device;
        // groff can warn and still exit with 0, so silence on both streams is the real check.
        EXPECT_EQ(check.out + check.err, "") << device;
    }
}

// lexgrog reads the manual's NAME section the way man-db does for whatis and apropos, and takes
// the compressed file as installed.
TEST_F(InstalledTree, ManualHasAWhatisLine) {
    const CommandResult check = run_command({"lexgrog", installed(manual_path)});
    if (!check.started) {
        GTEST_SKIP() << "lexgrog (man-db) is not installed";
    }
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    // The opening quote in the pattern makes the program's name the start of the line that lexgrog
    // found.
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
    // groff breaks lines and widens blanks to fill them. Both sides of each comparison go through
    // collapsed, so only the words and their order count.
    const std::string text = collapsed(manual.out);
    EXPECT_NE(text.find("mandelview " PROJECT_VERSION), std::string::npos);
    EXPECT_NE(text.find(MANDELVIEW_RELEASE_DATE), std::string::npos);
    EXPECT_NE(text.find("MIT licence"), std::string::npos);
    EXPECT_NE(text.find(copyright_path), std::string::npos);

    struct Case {
        std::string input;
        std::vector<std::string> settings;
    };
    // After the plain example come an X range of no width, the other adapter, a number too large
    // for a double, bounds that fit a double though their squares do not, and a run with NO87 set.
    // How each run ends is not checked here, only that the manual has its words.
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
            // A blank line is passed over, since an empty string would be found in any text.
            if (const std::string wanted = collapsed(line); !wanted.empty()) {
                EXPECT_NE(text.find(wanted), std::string::npos) << "not in the manual: " << line;
            }
        }
    }

    // An unknown value makes the program list the values it accepts. Taking them from its own
    // message means that a value added to the program is asked of the manual without a change
    // here.
    for (const char* setting : {"MANDELVIEW_DISPLAY", "MANDELVIEW_ADAPTER"}) {
        EXPECT_TRUE(contains_word(text, setting));
        const ChildResult run = run_installed("", {std::string(setting) + "=unknown"});
        EXPECT_EQ(run.exit_status, 2);
        const std::string marker = "accepted values: ";
        const std::size_t at = run.err.find(marker);
        ASSERT_NE(at, std::string::npos) << run.err;
        // The list runs to the end of the error output, so the program may write nothing after it.
        // Line breaks become blanks first, and each piece between commas is trimmed: "a, b\n"
        // gives "a" and "b".
        std::istringstream values(collapsed(run.err.substr(at + marker.size())));
        std::string value;
        while (std::getline(values, value, ',')) {
            value = collapsed(value);
            // A whole word is asked for, so that a short value is not found inside a longer one.
            EXPECT_TRUE(contains_word(text, value))
                << setting << " value not in the manual: " << value;
        }
    }
}

// The companion, so that a menu user explores from the first picture; it
// runs the program beside it.
TEST_F(InstalledTree, DesktopEntryStartsTheCompanionInATerminal) {
    std::map<std::string, std::string> keys;
    for (const std::string& line : lines_of(read_file(installed(desktop_entry_path)))) {
        // The split is at the first equals sign, so a value may contain more of them. Group
        // headers have none and are skipped.
        if (const std::size_t equals = line.find('='); equals != std::string::npos) {
            keys[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    // Looking up an absent key in the map yields an empty string, so a missing entry fails its
    // comparison like a wrong one.
    EXPECT_EQ(keys["Type"], "Application");
    EXPECT_EQ(keys["Name"], "mandelview");
    // The bare file name, with no folder, so the entry holds for any prefix whose bin folder is on
    // PATH.
    EXPECT_EQ(keys["Exec"], fs::path(companion_path).filename().string());
    EXPECT_EQ(keys["Terminal"], "true");
    EXPECT_EQ(keys["Icon"], "mandelview");
    // The window's class on X11 and its app id on Wayland, by which a desktop
    // finds this entry, and its icon, for the window.
    EXPECT_EQ(keys["StartupWMClass"], "mandelview");
    EXPECT_FALSE(keys["Comment"].empty());
    EXPECT_FALSE(keys["Categories"].empty());

    // The outside validator comes last, so that the checks above have been made even where it is
    // not installed and the test ends as skipped.
    const CommandResult check =
        run_command({"desktop-file-validate", installed(desktop_entry_path)});
    if (!check.started) {
        GTEST_SKIP() << "desktop-file-validate (desktop-file-utils) is not installed";
    }
    EXPECT_EQ(check.status, 0);
    EXPECT_EQ(check.out + check.err, "") << "errors, warnings and hints all count";
}

// The text between <tag...> and </tag>, of the first such element.
std::string element(const std::string& xml, const std::string& tag) {
    // A search that fails hands npos on to the next step, so a missing or unclosed element ends as
    // an empty string.
    const std::size_t open = xml.find("<" + tag);
    const std::size_t start = open == std::string::npos ? open : xml.find('>', open);
    const std::size_t end = start == std::string::npos ? start : xml.find("</" + tag + ">", start);
    // start is the position of the closing bracket of the opening tag. In "<id>ab</id>" it is 3
    // and end is 6, so two characters are taken from position 4.
    return end == std::string::npos ? std::string() : xml.substr(start + 1, end - start - 1);
}

// Whether an appstreamcli check passed without a single error, warning or
// piece of information.
void expect_appstream_clean(const CommandResult& check) {
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_NE(check.out.find("Validation was successful"), std::string::npos)
        << check.out << check.err;
    // The exit status can be 0 with remarks in the output, so each line is looked at for its
    // severity letter.
    for (const std::string& line : lines_of(check.out + check.err)) {
        // Takes away indentation, which would hide the letter from starts_with.
        const std::string text = collapsed(line);
        EXPECT_FALSE(text.starts_with("E:") || text.starts_with("W:") || text.starts_with("I:"))
            << line;
    }
}

TEST_F(InstalledTree, AppStreamMetadataNamesTheProgramItsEntryAndItsLicence) {
    const std::string xml = read_file(installed(metainfo_path));
    EXPECT_NE(xml.find("<component type=\"desktop-application\">"), std::string::npos);
    EXPECT_EQ(element(xml, "id"), app_id);
    // The launchable is the file name of the desktop entry, so it has to follow app_id just as
    // desktop_entry_path does.
    EXPECT_EQ(element(xml, "launchable"), app_id + ".desktop");
    EXPECT_EQ(element(xml, "project_license"), "MIT");
    EXPECT_EQ(element(xml, "metadata_license"), "MIT");
    EXPECT_NE(xml.find("SPDX-License-Identifier: MIT"), std::string::npos);
    EXPECT_EQ(element(xml, "name"), "mandelview");
    EXPECT_EQ(element(xml, "icon"), "mandelview");
    EXPECT_NE(element(xml, "binary"), "");
    EXPECT_NE(xml.find("<content_rating type=\"oars-1.1\""), std::string::npos);
    // Adjacent literals join into one tag, so the version and its date have to stand in the same
    // release entry.
    EXPECT_NE(
        xml.find("<release version=\"" PROJECT_VERSION "\" date=\"" MANDELVIEW_RELEASE_DATE "\""),
        std::string::npos);
    // The screenshot that software centres fetch is the repository's own.
    EXPECT_TRUE(element(xml, "image").ends_with("/" + screenshot_in_repository))
        << element(xml, "image");

    // Without the network the result depends on the file alone, not on whether its links can be
    // reached at that moment.
    const CommandResult check = run_command(
        {"appstreamcli", "validate", "--no-net", "--pedantic", installed(metainfo_path)});
    if (!check.started) {
        GTEST_SKIP() << "appstreamcli (appstream) is not installed";
    }
    expect_appstream_clean(check);
    // The whole tree: the desktop entry that the metadata launches is there.
    expect_appstream_clean(run_command({"appstreamcli", "validate-tree", "--no-net", prefix}));
}

// Not a fixture test: it reads the source tree only and so runs even when the install fails.
TEST(Repository, ScreenshotShowsTheExampleAsTheWindowDoes) {
    const auto shot = read_rgba_png(MANDELVIEW_SOURCE_DIR "/" + screenshot_in_repository);
    ASSERT_TRUE(shot.has_value());
    // The size the metadata gives, at 4:3.
    ASSERT_EQ(shot->width, 1280);
    ASSERT_EQ(shot->height, 960);
    // The top byte of each pixel is its opacity. It is checked here because the comparison below
    // is made without it.
    EXPECT_TRUE(std::all_of(shot->pixels.begin(), shot->pixels.end(), [](std::uint32_t pixel) {
        return pixel >> 24 == 0xFFu;
    })) << "not opaque";
    RgbImage image{shot->width, shot->height, {}};
    for (const std::uint32_t pixel : shot->pixels) {
        image.pixels.push_back(pixel & 0xFFFFFFu);
    }
    // The whole image is the area to compare, and an empty description of the first difference
    // means that there is none. The bounds are again those of example_input.
    EXPECT_EQ(first_difference(image, {0, 0, image.width, image.height},
                               render_offscreen({-2, 1.5, -1.25, 1.25})),
              "");
    // The metadata template states the size in words of its own, so a screenshot of another size
    // needs a change there as well as in the assertions above.
    const std::string xml = read_file(MANDELVIEW_SOURCE_DIR "/packaging/metainfo.xml.in");
    EXPECT_NE(xml.find("width=\"1280\" height=\"960\""), std::string::npos);
}

// The view the icons are drawn from, as the build gives it.
ViewBounds icon_view() {
    // The text holds four numbers parted by white space, in the order min x, max x, min y, max y.
    std::istringstream numbers(MANDELVIEW_ICON_BOUNDS);
    ViewBounds bounds{};
    numbers >> bounds.min_x >> bounds.max_x >> bounds.min_y >> bounds.max_y;
    return bounds;
}

// Serves as a running sum of the channels first; dividing by the number of pixels makes it a mean.
struct MeanColour {
    double red = 0;
    double green = 0;
    double blue = 0;
};

// Each icon is square, the 4:3 picture centred with transparent bands above
// and below, and shows the set: the mean colour of each of 8 x 6 blocks is
// that of the screen pixels the block covers.
TEST_F(InstalledTree, IconsShowTheSetCentredInASquare) {
    const Screen screen = render_offscreen(icon_view());
    constexpr int blocks_across = 8;
    constexpr int blocks_down = 6;
    // An icon is the picture at another size, so its block means come close to the screen's
    // without being equal.
    constexpr double tolerance = 8; // of 255, for each channel of a block's mean
    // The screen's own block means, in the same grid.
    std::array<std::array<MeanColour, blocks_down>, blocks_across> screen_means{};
    for (int block_x = 0; block_x < blocks_across; ++block_x) {
        for (int block_y = 0; block_y < blocks_down; ++block_y) {
            MeanColour& mean = screen_means[block_x][block_y];
            int count = 0;
            // Multiplying before dividing makes each block end where the next begins, even when
            // the width is no multiple of 8: a width of 20 would give the edges 0, 2, 5, 7, 10 and
            // so on. The rows are cut the same way.
            for (int column = block_x * screen_width / blocks_across;
                 column < (block_x + 1) * screen_width / blocks_across; ++column) {
                for (int row = block_y * screen_height / blocks_down;
                     row < (block_y + 1) * screen_height / blocks_down; ++row) {
                    // The screen holds palette indices. The colour comes from its DAC table and is
                    // scaled to 8 bits, so that it can be set against the channels of a PNG.
                    const DacColour& colour = screen.dac[screen.at(column, row)];
                    mean.red += dac_to_8bit(colour.red);
                    mean.green += dac_to_8bit(colour.green);
                    mean.blue += dac_to_8bit(colour.blue);
                    ++count;
                }
            }
            mean = {mean.red / count, mean.green / count, mean.blue / count};
        }
    }
    for (int size : icon_sizes) {
        SCOPED_TRACE(icon_path(size));
        const auto icon = read_rgba_png(installed(icon_path(size)));
        ASSERT_TRUE(icon.has_value());
        ASSERT_EQ(icon->width, size);
        ASSERT_EQ(icon->height, size);
        // For 48 this gives a picture 36 high with bands of 6, so rows 6 to 41 are opaque and the
        // others transparent; for 256 it is 192 with bands of 32.
        const int picture_height = size * 3 / 4;
        const int band = (size - picture_height) / 2;
        for (int y = 0; y < size; ++y) {
            const bool in_picture = y >= band && y < band + picture_height;
            for (int x = 0; x < size; ++x) {
                // Only the two extremes of opacity pass, so a softened edge between picture and
                // band fails. As an ASSERT it stops at the first wrong pixel and does not report
                // thousands.
                ASSERT_EQ(icon->at(x, y) >> 24, in_picture ? 0xFFu : 0u) << x << ", " << y;
            }
        }
        // At 48 a block is 6 x 6 pixels, at 128 it is 16 x 16 and at 256 it is 32 x 32. Other
        // sizes would lose the remainder of these divisions.
        const int block_width = size / blocks_across;
        const int block_height = picture_height / blocks_down;
        for (int block_x = 0; block_x < blocks_across; ++block_x) {
            for (int block_y = 0; block_y < blocks_down; ++block_y) {
                MeanColour mean;
                for (int x = block_x * block_width; x < (block_x + 1) * block_width; ++x) {
                    for (int y = band + block_y * block_height;
                         y < band + (block_y + 1) * block_height; ++y) {
                        // The shift binds more tightly than the mask, so this is bits 16 to 23;
                        // green and blue are the two bytes below.
                        mean.red += icon->at(x, y) >> 16 & 0xFF;
                        mean.green += icon->at(x, y) >> 8 & 0xFF;
                        mean.blue += icon->at(x, y) & 0xFF;
                    }
                }
                const double count = block_width * block_height;
                const MeanColour& wanted = screen_means[block_x][block_y];
                EXPECT_NEAR(mean.red / count, wanted.red, tolerance) << block_x << ", " << block_y;
                EXPECT_NEAR(mean.green / count, wanted.green, tolerance)
                    << block_x << ", " << block_y;
                EXPECT_NEAR(mean.blue / count, wanted.blue, tolerance)
                    << block_x << ", " << block_y;
            }
        }
    }
}

// The licence's own text, with each line's indentation and the " ." of an
// empty line taken away again.
std::string license_paragraph_text(const std::string& copyright, const std::string& name) {
    // The line feeds on both sides keep the name from matching as part of a longer one.
    const std::string heading = "\nLicense: " + name + "\n";
    std::size_t at = copyright.find(heading);
    // The last paragraph of that name is the stand-alone one with the text.
    for (std::size_t next = at; next != std::string::npos; next = copyright.find(heading, at + 1)) {
        // at moves to each heading in turn and the next search starts one character further, so it
        // ends on the last: with headings at 10 and 50 it is 50.
        at = next;
    }
    std::string text;
    std::istringstream lines(copyright.substr(at + heading.size()));
    std::string line;
    // The text ends at the first line without a leading blank, which is an empty line or the next
    // field. An empty line of the licence itself is written " ." and so does not end it.
    while (std::getline(lines, line) && line.starts_with(" ")) {
        // One blank is removed and no more, so deeper indentation survives. Every line gets a line
        // feed, so the licence file has to end in one for the two to be equal.
        text += (line == " ." ? std::string() : line.substr(1)) + "\n";
    }
    return text;
}

TEST_F(InstalledTree, CopyrightFileHoldsTheLicenceInDebiansFormat) {
    const std::string licence = read_file(MANDELVIEW_SOURCE_DIR "/LICENSE");
    ASSERT_TRUE(licence.starts_with("MIT License\n\nCopyright (c) 2026 the mandelview authors\n"));
    const std::string copyright = read_file(installed(copyright_path));
    EXPECT_TRUE(copyright.starts_with(
        "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"));
    EXPECT_NE(copyright.find("\nCopyright: 2026 the mandelview authors\n"), std::string::npos);
    // Debian's name for the MIT licence.
    EXPECT_NE(
        copyright.find("\nFiles: *\nCopyright: 2026 the mandelview authors\nLicense: Expat\n"),
        std::string::npos);
    const std::size_t permission = licence.find("Permission is hereby granted");
    ASSERT_NE(permission, std::string::npos);
    EXPECT_EQ(license_paragraph_text(copyright, "Expat"), licence.substr(permission));

    const std::string readme = read_file(MANDELVIEW_SOURCE_DIR "/README.md");
    EXPECT_NE(readme.find("MIT licence"), std::string::npos);
    EXPECT_NE(readme.find("`LICENSE`"), std::string::npos);
}

// "Name: value" lines of a control file, continuation lines left out.
std::map<std::string, std::string> control_fields(const std::string& control) {
    std::map<std::string, std::string> fields;
    for (const std::string& line : lines_of(control)) {
        // The first colon with a blank after it parts name from value, so the colon inside a web
        // address stays in the value. Of a field with several lines only the first is kept.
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
            // "a (>= 1), b:any | c" gives a, b and c: reading a word stops at the blank before a
            // version, and this cut removes an architecture or a version written without a blank.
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
    // Reads the dynamic section, where each direct dependency is a line marked (NEEDED) with its
    // name in square brackets. Libraries that those pull in are not listed.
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
    // The pattern starts with a wildcard because the folder of a library differs between
    // architectures.
    const CommandResult search = run_command({"dpkg", "-S", "*/" + file_name});
    for (const std::string& line : lines_of(search.out)) {
        // "a:amd64, b:amd64: /usr/lib/x" is parted before the path, since the colon in front of an
        // architecture is not followed by a blank and a slash. The result is a and b. Lines about
        // diversions name no holder in this form.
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

// The package cpack builds, once for all the tests below.
class DebianPackage : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The first tool that is absent is noted and nothing is packed; SetUp then skips each test
        // with its name.
        for (const char* tool : {"dpkg-deb", "dpkg-shlibdeps", "readelf"}) {
            if (!tool_available(tool)) {
                missing_tool = tool;
                return;
            }
        }
        folder = make_temporary_folder();
        if (folder.empty()) {
            pack.err = "no temporary folder";
            return;
        }
        // The -B folder is a temporary one, so the package is not written into the build tree and
        // no older package can be among those counted.
        pack = run_command({CPACK_COMMAND, "-G", "DEB", "--config",
                            std::string(MANDELVIEW_BUILD_DIR) + "/CPackConfig.cmake", "-B",
                            folder + "/package"});
        for (const auto& entry : fs::directory_iterator(folder + "/package")) {
            if (entry.path().extension() == ".deb") {
                packages.push_back(entry.path().string());
            }
        }
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        if (!folder.empty()) {
            fs::remove_all(folder, ignored);
        }
    }
    void SetUp() override {
        // Asked first, because a missing tool also leaves the status at -1 and would otherwise be
        // reported as a failure of cpack.
        if (!missing_tool.empty()) {
            GTEST_SKIP() << missing_tool << " is not installed";
        }
        ASSERT_EQ(pack.status, 0) << pack.out << pack.err;
        // Exactly one package: a second would leave open which one is tested, and taking the front
        // of an empty list is undefined.
        ASSERT_EQ(packages.size(), 1u) << pack.out;
        package = packages.front();
    }

    static std::string folder;
    static std::string missing_tool;
    static CommandResult pack;
    static std::vector<std::string> packages;
    std::string package;
};

std::string DebianPackage::folder;
std::string DebianPackage::missing_tool;
CommandResult DebianPackage::pack;
std::vector<std::string> DebianPackage::packages;

TEST_F(DebianPackage, ControlFieldsAndTheLibrariesItDependsOn) {
    const CommandResult architecture = run_command({"dpkg", "--print-architecture"});
    // Not const, because looking up a field with square brackets adds an empty one when it is
    // absent; the expectation then fails and the test goes on.
    auto fields = control_fields(run_command({"dpkg-deb", "-f", package}).out);
    EXPECT_EQ(fields["Package"], "mandelview");
    EXPECT_EQ(fields["Version"], PROJECT_VERSION);
    EXPECT_EQ(fields["Section"], "graphics");
    EXPECT_EQ(fields["Priority"], "optional");
    EXPECT_TRUE(fields["Homepage"].starts_with("https://")) << fields["Homepage"];
    EXPECT_EQ(fields["Architecture"], collapsed(architecture.out));
    EXPECT_NE(fields["Maintainer"].find('@'), std::string::npos);
    EXPECT_FALSE(fields["Description"].empty());
    EXPECT_EQ(fs::path(package).filename().string(),
              "mandelview_" PROJECT_VERSION "_" + collapsed(architecture.out) + ".deb");
    // A long description under the synopsis, each line fit for an 80-column
    // terminal.
    const std::string description = run_command({"dpkg-deb", "-f", package, "Description"}).out;
    // The synopsis is the first of these lines, so the long description has at least three.
    EXPECT_GE(lines_of(description).size(), 4u) << description;
    for (const std::string& line : lines_of(description)) {
        EXPECT_LE(line.size(), 80u) << line;
    }

    // Each library the program links comes from a package that Depends names;
    // the program's own (libpng, and terminfo, libsixel and zlib for the
    // terminal display) are among them whatever else the build adds.
    ASSERT_FALSE(fields["Depends"].empty()) << "the package depends on nothing";
    const std::set<std::string> depends = depended_packages(fields["Depends"]);
    const std::vector<std::string> needed = needed_libraries(MANDELVIEW_BINARY);
    // SDL2 is loaded when a window opens, not linked, so that a run without
    // a window does not pay for it: Depends names its package all the same.
    if (MANDELVIEW_WINDOW) {
        const std::string sdl = "libSDL2-2.0.so.0";
        // Two halves of one rule: the library must not be among those linked, yet a package that
        // holds it must be in Depends, as nothing in the binary's own list would bring it in.
        EXPECT_EQ(std::find(needed.begin(), needed.end(), sdl), needed.end()) << sdl;
        const std::set<std::string> holders = packages_holding(sdl);
        EXPECT_TRUE(std::any_of(holders.begin(), holders.end(),
                                [&](const std::string& name) { return depends.contains(name); }))
            << sdl << " comes from none of the packages in Depends: " << fields["Depends"];
    }
    // Asked for by name so that the loop after it means something: if readelf gave no list at all,
    // that loop would have nothing to check and would pass.
    std::vector<std::string> own = {"libpng16.so.16"};
    if (MANDELVIEW_TERMINAL) {
        own.push_back("libtinfo.so.6");
        own.push_back("libsixel.so.1");
        own.push_back("libz.so.1");
    }
    for (const std::string& library : own) {
        EXPECT_NE(std::find(needed.begin(), needed.end(), library), needed.end()) << library;
    }
    for (const std::string& library : needed) {
        // A file name can belong to several packages, and one of them in Depends is enough. A
        // library that no installed package holds gives an empty set and fails.
        const std::set<std::string> holders = packages_holding(library);
        EXPECT_TRUE(std::any_of(holders.begin(), holders.end(),
                                [&](const std::string& name) { return depends.contains(name); }))
            << library << " comes from none of the packages in Depends: " << fields["Depends"];
    }
}

TEST_F(DebianPackage, HoldsTheInstalledFilesUnderUsrWithTheirModes) {
    std::map<std::string, std::string> files; // path -> mode and owner
    for (const std::string& line : lines_of(run_command({"dpkg-deb", "-c", package}).out)) {
        std::istringstream columns(line);
        std::string mode, owner, size, date, time, path;
        // The columns of the archive listing are parted by runs of blanks. Size, date and time are
        // read only to get to the path.
        columns >> mode >> owner >> size >> date >> time >> path;
        EXPECT_TRUE(path.starts_with("./usr/")) << line;
        if (mode.starts_with("d")) {
            // Folders are checked on the spot and kept out of the map, since installed_files names
            // files only.
            EXPECT_EQ(mode + " " + owner, "drwxr-xr-x root/root") << path;
        } else {
            files[path] = mode + " " + owner;
        }
    }
    std::map<std::string, std::string> expected;
    for (const std::string& file : installed_files()) {
        // Files in bin are executable and the rest are plain data; everything belongs to root.
        expected["./usr/" + file] =
            file.starts_with("bin/") ? "-rwxr-xr-x root/root" : "-rw-r--r-- root/root";
    }
    // The whole maps are compared, so a missing file, an extra one and a wrong mode or owner all
    // fail here.
    EXPECT_EQ(files, expected);
}

// lintian as Debian's archive runs it: no error and no warning, with no
// override in the package to quiet one.
TEST_F(DebianPackage, LintianFindsNoErrorAndNoWarning) {
    const CommandResult check =
        run_command({"lintian", "--no-cfg", "--fail-on", "error,warning", "--show-overrides",
                     "--pedantic", "--display-experimental", package});
    if (!check.started) {
        GTEST_SKIP() << "lintian is not installed";
    }
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    for (const std::string& line : lines_of(check.out)) {
        // Remarks of other kinds, such as the pedantic ones, may appear without failing the test.
        EXPECT_FALSE(line.starts_with("E: ") || line.starts_with("W: ") || line.starts_with("O: "))
            << line;
    }
}

// What dpkg-deb unpacks of the package into a folder of its own.
std::string unpacked(const std::string& package, const std::string& folder) {
    // Only extracts the files: nothing is installed and no script of the package runs, so no root
    // rights are needed.
    run_command({"dpkg-deb", "-x", package, folder});
    return folder;
}

TEST_F(DebianPackage, ProgramIsStrippedAndHardened) {
    if (!MANDELVIEW_HARDENED) {
        GTEST_SKIP() << "built with MANDELVIEW_HARDENING=OFF";
    }
    // Inside the suite's temporary folder, so it is removed with the package. The packaged binary
    // is examined, not the one in the build tree, because packaging can change it.
    const std::string root = unpacked(package, folder + "/unpacked");
    const std::string program = root + "/usr/" + program_path;
    const std::string header = run_command({"readelf", "--file-header", program}).out;
    const std::string segments = run_command({"readelf", "--program-headers", program}).out;
    const std::string dynamic = run_command({"readelf", "--dynamic", program}).out;
    const std::string sections = run_command({"readelf", "--section-headers", program}).out;
    // --wide keeps readelf from cutting off long symbol names, which the searches below need
    // whole.
    const std::string symbols = run_command({"readelf", "--dyn-syms", "--wide", program}).out;
    // A shared library has the type DYN too; the words in brackets are what tell an executable
    // from it.
    EXPECT_NE(header.find("DYN (Position-Independent Executable file)"), std::string::npos)
        << header;
    EXPECT_NE(segments.find("GNU_RELRO"), std::string::npos) << "relocations left writable";
    // Goes with the segment above: when every symbol is bound at start-up, the loader can make the
    // whole table of addresses read-only before the program runs.
    EXPECT_NE(dynamic.find("BIND_NOW"), std::string::npos) << "symbols bound lazily";
    // A program imports this function when at least one of its functions checks its stack frame on
    // return.
    EXPECT_NE(symbols.find("__stack_chk_fail"), std::string::npos) << "no stack protector";
#if !MANDELVIEW_SANITIZED
    // A fortified call: the C library's checked variant of one, such as
    // __snprintf_chk.
    bool fortified = false;
    for (const std::string& line : lines_of(symbols)) {
        // An imported name is followed by an at sign and its version in this list, so "_chk@"
        // finds names that end in _chk.
        fortified = fortified || (line.find("_chk@") != std::string::npos &&
                                  line.find("__stack_chk_fail") == std::string::npos);
    }
    EXPECT_TRUE(fortified) << symbols;
#endif
    // Stripping removes this table of symbols. The dynamic symbols read above are a table of their
    // own, which the loader needs, and remain.
    EXPECT_EQ(sections.find(".symtab"), std::string::npos) << "not stripped";
    EXPECT_EQ(sections.find(".debug_"), std::string::npos) << "debugging information left in";
}

} // namespace
