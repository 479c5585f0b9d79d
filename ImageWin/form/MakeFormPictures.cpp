// Writes the window's two stored pictures into the folder given as the only argument:
// banner.jpg, a 720 x 540 JPEG (a stylised landscape with a slide frame), and logo.bmp, a
// 269 x 91 bitmap with 16 colours (a lens and film strip). Both are drawn from formulas, so the
// build makes them afresh and the repository holds no binary pictures.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

struct Rgb {
    double r, g, b;
};

Rgb Mix(Rgb a, Rgb b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Rgb BannerPixel(int x, int y) {
    // The panel shows only the top-left 377 x 145 part: sky, sun and hills lie there; a lake
    // with the hills' reflection fills the rest.
    const double u = x / 720.0;
    Rgb colour = Mix({40, 90, 170}, {250, 200, 140}, std::min(1.0, y / 110.0));
    const double sunDistance = std::hypot(x - 290.0, y - 48.0);
    if (sunDistance < 26) {
        colour = Mix({255, 244, 190}, colour, sunDistance / 26 * sunDistance / 26);
    }
    const double far = 78 + 14 * std::sin(u * 9.0) + 6 * std::sin(u * 23.0 + 1);
    const double near = 100 + 10 * std::sin(u * 6.0 + 2) + 4 * std::sin(u * 37.0);
    if (y > far) {
        colour = Mix({90, 120, 140}, {50, 80, 90}, (y - far) / 60.0);
    }
    if (y > near) {
        colour = Mix({70, 140, 70}, {25, 80, 35}, std::min(1.0, (y - near) / 45.0));
    }
    if (y > 130) {
        const double ripple = 0.5 + 0.5 * std::sin(y * 0.9 + x * 0.05);
        colour = Mix({40, 80, 130}, {90, 140, 180}, ripple * (y - 130) / 410.0 + 0.2);
    }
    // A slide frame around the part the panel shows. The logo's box covers the banner from 192,
    // 136 on (the form places it there), so the frame steps up around that corner instead of
    // running under it: nothing of the frame is hidden.
    const bool top = y >= 4 && y < 6 && x >= 4 && x < 373;
    const bool left = x >= 4 && x < 6 && y >= 4 && y < 141;
    const bool right = x >= 371 && x < 373 && y >= 4 && y < 132;
    const bool stepTop = y >= 130 && y < 132 && x >= 186 && x < 373;
    const bool stepSide = x >= 186 && x < 188 && y >= 130 && y < 141;
    const bool bottom = y >= 139 && y < 141 && x >= 4 && x < 188;
    if (top || left || right || stepTop || stepSide || bottom) {
        colour = {250, 250, 245};
    }
    return colour;
}

bool WriteBanner(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = 720;
    info.image_height = 540;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(std::size_t{720} * 3);
    while (info.next_scanline < info.image_height) {
        const int y = static_cast<int>(info.next_scanline);
        for (int x = 0; x < 720; ++x) {
            const Rgb c = BannerPixel(x, y);
            const std::size_t i = 3 * static_cast<std::size_t>(x);
            row[i] = static_cast<JSAMPLE>(c.r);
            row[i + 1] = static_cast<JSAMPLE>(c.g);
            row[i + 2] = static_cast<JSAMPLE>(c.b);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return std::fclose(file) == 0;
}

// The 16 colours of the logo.
const std::uint8_t kPalette[16][3] = {
    {255, 255, 255}, {0, 0, 0},     {128, 0, 0},     {0, 128, 0},     {128, 128, 0}, {0, 0, 128},
    {128, 0, 128},   {0, 128, 128}, {192, 192, 192}, {128, 128, 128}, {255, 0, 0},   {0, 255, 0},
    {255, 255, 0},   {0, 0, 255},   {255, 0, 255},   {0, 255, 255}};

int LogoPixel(int x, int y) {
    const double lens = std::hypot(x - 45.0, y - 45.5);
    if (lens < 38 && lens > 33) {
        return 1;
    }
    if (lens <= 33) {
        return lens < 12 ? 15 : (lens < 22 ? 13 : 5);
    }
    // A film strip to the right of the lens: four frames between borders, fourteen sprocket
    // holes along each edge, ending within the bitmap with a border of its own.
    if (x >= 95 && x < 267 && y >= 22 && y < 70) {
        const int along = x - 95;
        const bool hole = (y >= 24 && y < 30) || (y >= 62 && y < 68);
        if (hole && along >= 2 && along < 170 && (along - 2) % 12 < 6) {
            return 0;
        }
        if (y >= 33 && y < 59 && along % 42 >= 4 && along < 168) {
            return (along / 42) % 2 == 0 ? 12 : 10;
        }
        return 1;
    }
    return 0;
}

void Put16(std::vector<std::uint8_t>& out, unsigned v) {
    out.push_back(v & 0xff);
    out.push_back((v >> 8) & 0xff);
}
void Put32(std::vector<std::uint8_t>& out, unsigned v) {
    Put16(out, v & 0xffff);
    Put16(out, v >> 16);
}

bool WriteLogo(const std::string& path) {
    const int width = 269;
    const int height = 91;
    const int stride = ((width * 4 + 31) / 32) * 4;
    std::vector<std::uint8_t> out;
    const unsigned offset = 14 + 40 + 16 * 4;
    out.push_back('B');
    out.push_back('M');
    Put32(out, offset + stride * height);
    Put32(out, 0);
    Put32(out, offset);
    Put32(out, 40);
    Put32(out, width);
    Put32(out, height);
    Put16(out, 1);
    Put16(out, 4);
    Put32(out, 0);
    Put32(out, stride * height);
    Put32(out, 2835);
    Put32(out, 2835);
    Put32(out, 16);
    Put32(out, 16);
    for (const auto& c : kPalette) {
        out.push_back(c[2]);
        out.push_back(c[1]);
        out.push_back(c[0]);
        out.push_back(0);
    }
    for (int row = height - 1; row >= 0; --row) {
        std::vector<std::uint8_t> line(static_cast<std::size_t>(stride), 0);
        for (int x = 0; x < width; ++x) {
            const int index = LogoPixel(x, row);
            line[static_cast<std::size_t>(x / 2)] |=
                static_cast<std::uint8_t>(x % 2 == 0 ? index << 4 : index);
        }
        out.insert(out.end(), line.begin(), line.end());
    }
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "Aufruf: make_form_pictures ZIELORDNER\n");
        return 2;
    }
    const std::string folder = argv[1];
    if (!WriteBanner(folder + "/banner.jpg") || !WriteLogo(folder + "/logo.bmp")) {
        std::fprintf(stderr, "make_form_pictures: %s kann nicht geschrieben werden\n",
                     folder.c_str());
        return 1;
    }
    return 0;
}
