/*
 * Measures and deletes files and trees, and squeezes pictures into JPEG within a byte budget.
 * Sizing and deleting judge a path by linkStatus, which sees a link and not its target, and
 * filesystem errors come back as false or 0. The budget form of compressImage first searches for a
 * quality with encodeJpeg, then alternates redraw and encodeJpeg on ever smaller pictures.
 */
#include "app/FileUtils.h"

#include "host/Platform.h"
#include "resource/JCImageIO.h"

#include <boost/filesystem.hpp>

#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

namespace fs = boost::filesystem;

namespace orva::app {

namespace {

// The error code is dropped on purpose of the callers' tests: a path that cannot be examined
// yields a status that exists() reports as false.
fs::file_status linkStatus(const std::string& path) {
    boost::system::error_code ec;
    return fs::symlink_status(path, ec);
}

// `manager` must stay the first member: libjpeg hands back a pointer to it, and onJpegError casts
// that pointer to the whole struct.
struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// libjpeg does not allow error_exit to return, and its default handler ends the process; the jump
// leads back into encodeRgbToJpeg instead.
void onJpegError(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// Kept apart from encodeJpeg so no object with a destructor lives across the longjmp.
bool encodeRgbToJpeg(const uint8_t* rgb, int width, int height, int quality, unsigned char** r_out,
                     unsigned long* r_size) {
    jpeg_compress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = onJpegError;
    // The jump target must be set before the first libjpeg call that can fail. A later failure
    // arrives here with a non-zero value and releases the compressor.
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    // libjpeg allocates the output buffer, since *r_out is null on entry. It belongs to the
    // caller, who must release it with free().
    jpeg_mem_dest(&info, r_out, r_size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // Rows are packed without padding, so row n starts at n * width * 3. jpeg_write_scanlines
        // advances next_scanline, which is what ends the loop.
        JSAMPROW row = const_cast<JSAMPROW>(rgb + size_t(info.next_scanline) * size_t(width) * 3);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

} // namespace

FileUtils& FileUtils::sharedInstance() {
    static FileUtils s_instance;
    return s_instance;
}

const std::string& FileUtils::getCachePath() {
    if (!m_bHaveCachePath) {
        m_strCachePath = host::platform().cachesPath;
        m_bHaveCachePath = true;
    }
    return m_strCachePath;
}

std::string FileUtils::getCachePathWithComponent(const std::string& component) {
    return getCachePath() + "/" + component;
}

bool FileUtils::createDirectory(const std::string& path) {
    boost::system::error_code ec;
    // Tested first because create_directories returns false when there was nothing to create.
    if (fs::is_directory(path, ec)) return true;
    return fs::create_directories(path, ec) && !ec;
}

bool FileUtils::isFileExist(const std::string& path) {
    // A link whose target is gone still counts as existing, so deleteFile will remove it.
    return fs::exists(linkStatus(path)) || fs::is_symlink(linkStatus(path));
}

bool FileUtils::deleteFile(const std::string& path) {
    if (!isFileExist(path)) return true;
    boost::system::error_code ec;
    fs::remove(path, ec); // a link goes as itself
    return !ec && !isFileExist(path);
}

uint64_t FileUtils::fileSizeAtPath(const std::string& path) {
    if (!fs::is_regular_file(linkStatus(path))) return 0;
    boost::system::error_code ec;
    const auto size = fs::file_size(path, ec);
    return ec ? 0 : uint64_t(size);
}

uint64_t FileUtils::folderSizeAtPath(const std::string& path) {
    const fs::file_status status = linkStatus(path);
    if (!fs::is_directory(status)) return fileSizeAtPath(path);
    uint64_t total = 0;
    boost::system::error_code ec;
    // An error while listing ends the loop, and the sum so far is returned. Links add 0 because
    // fileSizeAtPath accepts only regular files.
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
        total += folderSizeAtPath(it->path().string());
    return total;
}

bool FileUtils::deleteFolder(const std::string& path, bool keepFolder) {
    const fs::file_status status = linkStatus(path);
    if (!isFileExist(path)) return true;
    // Only a real folder is entered; a link to one is deleted as a file.
    if (!fs::is_directory(status)) return deleteFile(path);
    // The entries are collected before the first deletion, so the iterator never walks a folder
    // that is changing under it.
    std::vector<std::string> entries;
    boost::system::error_code ec;
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(it->path().string());
    if (ec) return false;
    // keepFolder is passed down, so the whole skeleton of subfolders stays, not just the top
    // folder.
    for (const std::string& entry : entries)
        if (!deleteFolder(entry, keepFolder)) return false;
    if (keepFolder) return true;
    fs::remove(path, ec);
    return !ec;
}

std::vector<uint8_t> FileUtils::encodeJpeg(const Picture& picture, double quality) {
    if (!picture.isValid()) return {};
    // Alpha is dropped without blending: a transparent pixel is encoded with whatever colour it
    // stores.
    std::vector<uint8_t> rgb(size_t(picture.width) * size_t(picture.height) * 3);
    for (size_t i = 0, n = size_t(picture.width) * size_t(picture.height); i < n; ++i)
        std::memcpy(&rgb[i * 3], &picture.rgba[i * 4], 3);
    // The 0-1 quality maps to 0-100, and std::max below lifts 0 to 1: 0.004 rounds to 0 and is
    // encoded at 1.
    const int q = int(std::lround(std::clamp(quality, 0.0, 1.0) * 100));
    unsigned char* out = nullptr;
    unsigned long size = 0;
    std::vector<uint8_t> bytes;
    if (encodeRgbToJpeg(rgb.data(), picture.width, picture.height, std::max(q, 1), &out, &size) && out)
        bytes.assign(out, out + size);
    // Runs on failure too, since libjpeg may have allocated the buffer before it gave up; free()
    // accepts null.
    std::free(out);
    return bytes;
}

Picture FileUtils::redraw(const Picture& picture, int width, int height) {
    Picture out;
    // The product is taken in 64 bits so that large sizes cannot overflow before the comparison. A
    // refused size returns an empty, invalid picture.
    if (!picture.isValid() || width <= 0 || height <= 0 || int64_t(width) * height > kMaxImagePixels)
        return out;
    out.width = width;
    out.height = height;
    out.rgba.resize(size_t(width) * size_t(height) * 4);
    // Bilinear sampling at pixel centres.
    const double sx = double(picture.width) / width, sy = double(picture.height) / height;
    for (int y = 0; y < height; ++y) {
        // Halving a height of 4 gives sy = 2, so rows 0 and 1 sample at 0.5 and 2.5, each an even
        // mix of two source rows. When enlarging, the first row would land below 0, hence the
        // clamp.
        const double fy = std::clamp((y + 0.5) * sy - 0.5, 0.0, double(picture.height - 1));
        const int y0 = int(fy), y1 = std::min(y0 + 1, picture.height - 1);
        const double wy = fy - y0;
        for (int x = 0; x < width; ++x) {
            const double fx = std::clamp((x + 0.5) * sx - 0.5, 0.0, double(picture.width - 1));
            const int x0 = int(fx), x1 = std::min(x0 + 1, picture.width - 1);
            const double wx = fx - x0;
            auto at = [&](int px, int py, int c) {
                return double(
                    picture.rgba[(size_t(py) * size_t(picture.width) + size_t(px)) * 4 + size_t(c)]);
            };
            for (int c = 0; c < 4; ++c) {
                const double top = at(x0, y0, c) * (1 - wx) + at(x1, y0, c) * wx;
                const double bottom = at(x0, y1, c) * (1 - wx) + at(x1, y1, c) * wx;
                out.rgba[(size_t(y) * size_t(width) + size_t(x)) * 4 + size_t(c)] =
                    uint8_t(std::lround(top * (1 - wy) + bottom * wy));
            }
        }
    }
    return out;
}

std::vector<uint8_t> FileUtils::compressImage(const Picture& picture, size_t budget) {
    std::vector<uint8_t> data = encodeJpeg(picture, 1.0);
    if (data.size() < budget) return data;
    // Bisects the quality: below 90% of the budget it goes up, otherwise down, and it stops once
    // the size lies within 90-100%. For a budget of 100000 bytes any result from 90000 to 100000
    // ends the search; after six steps a smaller one is accepted as well.
    double lo = 0, hi = 1, q = 1;
    for (int step = 0; step < 6; ++step) {
        q = (lo + hi) / 2;
        data = encodeJpeg(picture, q);
        if (double(data.size()) < 0.9 * double(budget)) {
            lo = q;
        } else {
            hi = q;
            if (data.size() <= budget) break;
        }
    }
    if (data.size() <= budget) return data;
    // Quality alone is not enough: shrink by the square root of the size ratio each time.
    BitmapData decoded;
    // Shrinking starts from the last encoded JPEG, not from the caller's picture. If it cannot be
    // decoded, that JPEG is returned although it is over budget.
    if (!loadJpegFromMemory(data.data(), data.size(), decoded) || !decoded.m_pImageData) return data;
    Picture current{decoded.m_nWidth, decoded.m_nHeight, {}};
    current.rgba.assign(decoded.m_pImageData.get(),
                        decoded.m_pImageData.get() +
                            size_t(decoded.m_nWidth) * size_t(decoded.m_nHeight) * 4);
    size_t previous = 0;
    while (data.size() > budget) {
        // Stops when a round leaves the size unchanged, as further rounds might never end.
        if (data.size() == previous) break;
        previous = data.size();
        // Bytes are taken to grow with the pixel count: 200000 bytes against a budget of 50000
        // give s = 0.5, half of each side and a quarter of the pixels.
        const float s = std::sqrt(float(budget) / float(data.size()));
        const int w = int(float(current.width) * s), h = int(float(current.height) * s);
        if (w <= 0 || h <= 0) break;
        current = redraw(current, w, h);
        data = encodeJpeg(current, q);
        if (data.empty()) break;
    }
    return data;
}

std::vector<uint8_t> FileUtils::compressImage(const Picture& picture, int width, int height, double quality) {
    const Picture drawn = redraw(picture, width, height);
    std::vector<uint8_t> data = encodeJpeg(drawn, quality);
    // A refused redraw also yields empty data, but then there is no picture to write as PNG, so
    // the empty result is returned.
    if (!data.empty() || !drawn.isValid()) return data;
    size_t length = 0;
    uint8_t* png = convertBitmapToPng(drawn.rgba.data(), drawn.width, drawn.height, length);
    if (png) data.assign(png, png + length);
    std::free(png);
    return data;
}

} // namespace orva::app
