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
    static std::unique_ptr<JCIniFile> parse(const std::string& text);

    // The first pair with exactly this key; null when absent or when its value is empty.
    const char* getValue(const char* key) const;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_vPairs;
};

} // namespace orva
