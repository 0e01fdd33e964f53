// Private files: state the app keeps for its user alone (preferences, key items). Folders
// are made owner-only (0700) and files owner read/write (0600); a write goes to a temporary
// file in the same folder that is flushed and renamed into place, so a reader sees the old
// file or the whole new one. Links are never followed when reading or writing.
#pragma once

#include <optional>
#include <string>

namespace orva::host {

// Creates the folder and its missing parents as 0700; true when it exists as a folder.
bool makePrivateFolder(const std::string& path);
// Writes the file as 0600 through a temporary file; its folder is made private first.
bool writePrivateFile(const std::string& path, const std::string& bytes);
// The file's bytes; none when it is missing, unreadable, not a regular file or a link.
std::optional<std::string> readPrivateFile(const std::string& path);

} // namespace orva::host
