// Whole-file reading and writing. Writes go to a temporary file in the same folder that is
// flushed to disk and renamed into place, so a crash or a full disk never leaves a
// half-written file behind: a reader sees the old file or the whole new one.
#pragma once

#include "resource/JCBuffer.h"

#include <cstddef>
#include <string>

namespace orva {

struct JCFilePiece {
    const void* bytes;
    size_t length;
};

enum class JCWriteFailure { None, Open, Write, Rename };

bool readBinFile(const char* path, JCBuffer& r_buffer, bool addTerminatingZero = false);
bool writeBinFile(const char* path, const void* bytes, size_t length);
bool writeBinFile(const char* path, const JCBuffer& buffer);
// The pieces one after another as the file's content; on failure the temporary file is
// removed, the old file stays and r_failure (when given) tells which step failed.
bool writeBinFilePieces(const char* path, const JCFilePiece* pieces, size_t count,
                        JCWriteFailure* r_failure = nullptr);

// Whether the name is one of the engine's temporary names, a write temporary
// ("<name>.tmp<pid>_<n>") or a download part (".<name>.<pid>-<n>.part"); r_pid is the process
// that made it.
bool parseEngineTempName(const char* name, long& r_pid);
// Whether the process that made a temporary may still be writing it: this process (another
// engine in it may be) or one that still runs.
bool isTempOwnerAlive(long pid);
// Removes the temporaries that engine processes no longer running left in the folder and the
// folders below it (a kill leaves them). Links are never followed; only regular files whose
// whole name has the engine's pattern go. The count removed.
size_t removeStaleTempFiles(const std::string& folder);

} // namespace orva
