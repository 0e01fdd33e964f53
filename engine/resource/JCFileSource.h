// JCFileSource: the read-only view of files shipped in the application package, addressed by a
// name relative to a root folder. JCIosFileSource implements it over the file system; the
// start scripts, readFileFromAsset, the WebSocket CA file and the server-file cache read
// through it.
#pragma once

#include <cstdint>

namespace orva {

class JCFileSource {
public:
    // Returns a buffer of the asked size, or null.
    using Allocator = char* (*)(int32_t length, void* context);

    virtual ~JCFileSource() = default;
    virtual bool isZipSource() const { return false; }
    virtual bool isFileExist(const char* name) = 0;
    virtual int64_t getFileSize(const char* name) = 0;
    virtual bool loadFileContent(const char* name, Allocator allocator, void* context, int32_t& r_length) = 0;
    // r_bytes (delete[]) holds the bytes and a zero after them.
    virtual bool loadFileContentNew(const char* name, char*& r_bytes, int32_t& r_length) = 0;
};

} // namespace orva
