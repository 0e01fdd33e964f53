// FileUtils: the Caches folder and file housekeeping of the app layer: existence, sizes,
// deleting files and whole trees (optionally keeping the folders), and JPEG compression of a
// picture to a byte budget. Links are never followed: a link is removed as itself and counts
// as no bytes, so housekeeping never reaches outside the tree it was given. Main thread only.
#pragma once

#include "app/Picture.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orva::app {

class FileUtils {
public:
    static FileUtils& sharedInstance();

    // The user's Caches folder (the platform's cache folder), found once.
    const std::string& getCachePath();
    std::string getCachePathWithComponent(const std::string& component);

    static bool createDirectory(const std::string& path);
    static bool isFileExist(const std::string& path);
    // True when nothing is left there.
    static bool deleteFile(const std::string& path);
    // A regular file's size; 0 for folders, links and missing paths.
    static uint64_t fileSizeAtPath(const std::string& path);
    // A file's size, or the sum over a folder's tree; 0 for a missing path.
    static uint64_t folderSizeAtPath(const std::string& path);
    // Deletes every file of the tree; the folders stay when keepFolder is set. Stops at the
    // first entry that cannot be deleted (false).
    static bool deleteFolder(const std::string& path, bool keepFolder);

    // JPEG bytes at most `budget` long when quality alone or shrinking can get there.
    static std::vector<uint8_t> compressImage(const Picture& picture, size_t budget);
    // The picture redrawn at the size and encoded as JPEG at the quality (0-1); PNG when JPEG
    // encoding fails.
    static std::vector<uint8_t> compressImage(const Picture& picture, int width, int height, double quality);

    // JPEG at a quality 0-1 (empty on failure); the picture drawn at another size.
    static std::vector<uint8_t> encodeJpeg(const Picture& picture, double quality);
    static Picture redraw(const Picture& picture, int width, int height);

private:
    std::string m_strCachePath;
    bool m_bHaveCachePath = false;
};

} // namespace orva::app
