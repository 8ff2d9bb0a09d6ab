// The Windows program the Windows build made, run under wine from the host
// (MANDELVIEW_WINDOWS_PROGRAM names the .exe; MANDELVIEW_WINE_BINARY, a
// script of the build's, runs it under wine), each test in a wine prefix and
// server of its own.
#pragma once

#include <string>
#include <vector>

// Whether MANDELVIEW_WINDOWS_PROGRAM names a program: without it the tests
// that need it are skipped.
bool windows_program_given();

// A wine prefix for one test alone, with a wine server of its own: the
// desktop's process, which every window of the prefix's programs goes
// through, starts with the first program that needs it and stays on the X
// server of that program's DISPLAY, so programs on different X servers must
// not share a server. It is a copy of the build folder's prefix, made once,
// in hard links where it lies on the same file system, except for the
// registry's files, copied whole: wine writes no other file of a made prefix,
// but writes a registry file that has other names in place (where it has one
// name, it replaces it), so that a prefix of hard links would write the
// build's prefix and every other test's at once, and a test's server could
// load another's registry half written. Without a made prefix it is made anew
// by cmake/wine-run. Its server and every program still running in
// it end with it, before its folder is removed with the test's. Wine's server
// keeps its socket in a folder it makes under TMPDIR (wine-XXXXXX): the
// prefix's programs and server are given a TMPDIR of the test's own, so that
// the folder goes with the test's too.
struct PrivateWinePrefix {
    std::string path;
    std::string temporary; // the TMPDIR of the prefix's programs and server

    PrivateWinePrefix();
    PrivateWinePrefix(const PrivateWinePrefix&) = delete;
    PrivateWinePrefix& operator=(const PrivateWinePrefix&) = delete;
    ~PrivateWinePrefix();
};

// What wine needs of the host's environment besides the run's settings, and
// the prefix.
std::vector<std::string> wine_environment(const PrivateWinePrefix& prefix,
                                          std::vector<std::string> settings);
