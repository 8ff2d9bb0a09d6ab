#include "platform/display/snapshot.h"

#include <array>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

struct PngRows {
    std::array<png_bytep, screen_height> rows;
    std::array<png_color, 256> palette;
};

PngRows png_rows_of(const Screen& screen) {
    PngRows out{};
    for (int row = 0; row < screen_height; ++row) {
        out.rows[row] = const_cast<png_bytep>(&screen.pixels[row * screen_width]);
    }
    for (std::size_t index = 0; index < out.palette.size(); ++index) {
        out.palette[index] = {dac_to_8bit(screen.dac[index].red),
                              dac_to_8bit(screen.dac[index].green),
                              dac_to_8bit(screen.dac[index].blue)};
    }
    return out;
}

// libpng's own reports would be lines of their own on stderr: an error is
// taken over silently, with errno as it stood (why a write failed), and a
// warning is dropped.
[[noreturn]] void on_png_error(png_structp png, png_const_charp) {
    *static_cast<int*>(png_get_error_ptr(png)) = errno;
    png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

// libpng reports errors by longjmp; nothing with a destructor lives in this
// frame, so the jump leaves no object behind. On failure, error_number is the
// system's reason, or 0 when there is none.
bool encode_png(std::FILE* file, PngRows& data, int& error_number) {
    error_number = 0;
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &error_number, on_png_error, on_png_warning);
    if (png == nullptr) {
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, screen_width, screen_height, 8, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, data.palette.data(), static_cast<int>(data.palette.size()));
    png_write_info(png, info);
    png_write_image(png, data.rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

std::string failure(const std::string& path, const char* reason) {
    return "mandelview: cannot write snapshot " + path + ": " + reason;
}

} // namespace

bool writes_snapshot_files() {
    return true;
}

std::string write_snapshot(const Screen& screen, const std::string& path) {
    std::string temporary = path + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        return failure(path, std::strerror(errno));
    }
    // mkstemp makes the file private; give it the mode a new file would get.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);

    std::FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
        const int error = errno;
        close(fd);
        unlink(temporary.c_str());
        return failure(path, std::strerror(error));
    }
    PngRows data = png_rows_of(screen);
    int error = 0;
    bool written = encode_png(file, data, error);
    if (written && std::fflush(file) != 0) {
        written = false;
        error = errno;
    }
    if (std::fclose(file) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written) {
        unlink(temporary.c_str());
        return failure(path, error != 0 ? std::strerror(error) : "the image could not be written");
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        unlink(temporary.c_str());
        return failure(path, std::strerror(error));
    }
    return {};
}

NumberedSnapshot write_numbered_snapshot(const Screen& screen, const std::string& folder) {
    const std::string prefix = folder.empty() ? std::string() : folder + "/";
    for (int number = 1; number <= 9999; ++number) {
        std::array<char, 24> name{};
        std::snprintf(name.data(), name.size(), "mandelview-%04d.png", number);
        const std::string path = prefix + name.data();
        const int claimed = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (claimed < 0) {
            if (errno == EEXIST) {
                continue;
            }
            return {path, failure(path, std::strerror(errno))};
        }
        close(claimed);
        std::string error = write_snapshot(screen, path);
        if (!error.empty()) {
            unlink(path.c_str());
        }
        return {path, std::move(error)};
    }
    return {{},
            "mandelview: cannot write snapshot: mandelview-0001.png to mandelview-9999.png all "
            "exist in " +
                (folder.empty() ? std::string("the current folder") : folder)};
}
