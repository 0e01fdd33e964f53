// JCIniFile: the reader of key=value text files (config.ini, the package's settings). No
// sections, no comments: every line is a pair, in file order.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orva {

class JCIniFile {
public:
    // Null when the file can't be read.
    static std::unique_ptr<JCIniFile> loadFile(const char* path);
    // A line over 1023 characters ends the parse: it and the lines after it are dropped, and
    // the log names the file (`name`) and the line.
    static std::unique_ptr<JCIniFile> parse(const std::string& text, const char* name = "");

    // The first pair with exactly this key; null when absent or when its value is empty.
    const char* getValue(const char* key) const;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_vPairs;
};

} // namespace orva
