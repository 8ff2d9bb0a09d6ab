// Sanitized builds only. The tests run the program with an environment of
// their own (no PATH, no *SAN_OPTIONS), so the sanitizer runtimes are told
// here where the symbolizer is: their reports then name functions and lines.
extern "C" const char* __asan_default_options() {
    return "external_symbolizer_path=" MANDELVIEW_SYMBOLIZER;
}

extern "C" const char* __ubsan_default_options() {
    return "print_stacktrace=1:external_symbolizer_path=" MANDELVIEW_SYMBOLIZER;
}
