// JCIosFileSource: the package file source over a folder. Every name is looked up below the
// root; names that would leave it (absolute, "..", a symlink pointing outside) are refused as
// missing files. Stateless besides the root, so usable from any thread.
#pragma once

#include "resource/JCFileSource.h"

#include <string>

namespace orva {

class JCIosFileSource : public JCFileSource {
public:
    explicit JCIosFileSource(std::string root) : m_strRoot(std::move(root)) {}

    bool isFileExist(const char* name) override;
    int64_t getFileSize(const char* name) override;
    bool loadFileContent(const char* name, Allocator allocator, void* context, int32_t& r_length) override;
    bool loadFileContentNew(const char* name, char*& r_bytes, int32_t& r_length) override;

    const std::string& root() const { return m_strRoot; }
    // The full path of a name inside the root, or "" when the name is not allowed.
    std::string resolvePath(const char* name) const;

private:
    std::string m_strRoot;
};

// Whether the real path of the file lies inside the real path of the root (symlinks followed).
// A missing file is judged by its folder.
bool isPathInsideRoot(const std::string& path, const std::string& root);

} // namespace orva
