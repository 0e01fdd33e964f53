// JCIOSFTInterface: how the text renderer reaches the system font when the game names no font
// file: where the font file lives, and writing it there once from the platform's font data.
// JCIOSFreeType is the implementation the text canvas hands to its renderer.
#pragma once

#include <string>

namespace orva {

class JCIOSFTInterface {
public:
    // The path of the system-font file.
    virtual std::string getFontFilePath() = 0;
    // Writes the file and returns its path, or "" when writing failed.
    virtual std::string writeFontFile() = 0;

protected:
    ~JCIOSFTInterface() = default;
};

} // namespace orva
