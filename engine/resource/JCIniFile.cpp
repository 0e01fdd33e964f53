/*
 * Turns the text of a settings file into an ordered list of key and value pairs and answers
 * lookups by scanning that list. Loading reads the whole file and passes its text to the parser,
 * which cuts it at line ends, splits each line at its first equals sign and trims the blanks.
 * Lookups return pointers into the list, so they last no longer than the object.
 */
#include "resource/JCIniFile.h"

#include "core/JCLog.h"
#include "resource/JCFileSystem.h"

#include <algorithm>
#include <cstring>

namespace orva {

namespace {

constexpr size_t kMaxLine = 1023;

bool isBlank(char c) {
    // The cast makes bytes from 0x80 up count as text; as negative chars they would compare below
    // '!' and UTF-8 would be trimmed away.
    return static_cast<unsigned char>(c) < '!';
}

std::string trimRight(std::string s) {
    while (!s.empty() && isBlank(s.back()))
        s.pop_back();
    return s;
}

} // namespace

std::unique_ptr<JCIniFile> JCIniFile::loadFile(const char* path) {
    JCBuffer buffer;
    if (!readBinFile(path, buffer, true)) return nullptr;
    // The buffer is one byte longer than the text, so its last byte is left out.
    return parse(std::string(buffer.m_pPtr, size_t(buffer.m_nLen) - 1), path);
}

std::unique_ptr<JCIniFile> JCIniFile::parse(const std::string& text, const char* name) {
    auto ini = std::make_unique<JCIniFile>();
    size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && (text[pos] == '\r' || text[pos] == '\n'))
            ++pos;
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string::npos) end = text.size();
        const size_t lineStart = pos;
        std::string line = text.substr(pos, end - pos);
        pos = end;
        if (line.size() > kMaxLine) {
            // Counts '\n' alone, so a "\r\n" ending advances the number once.
            const auto number = 1 + std::count(text.begin(), text.begin() + std::ptrdiff_t(lineStart), '\n');
            LOGW("%s: line %lld is longer than %zu characters; it and the lines after it are ignored", name,
                 static_cast<long long>(number), kMaxLine);
            break;
        }
        size_t start = 0;
        while (start < line.size() && isBlank(line[start]))
            ++start;
        line.erase(0, start);
        if (line.empty()) continue;
        const size_t eq = line.find('=');
        std::string key = trimRight(line.substr(0, eq));
        // Stays empty for both "key" and "key=", which lookups then report as null. A line "a=b=c"
        // gives the key "a" and the value "b=c".
        std::optional<std::string> value;
        if (eq != std::string::npos) {
            std::string v = trimRight(line.substr(eq + 1));
            size_t lead = 0;
            while (lead < v.size() && isBlank(v[lead]))
                ++lead;
            v.erase(0, lead);
            if (!v.empty()) value = std::move(v);
        }
        ini->m_vPairs.emplace_back(std::move(key), std::move(value));
    }
    return ini;
}

const char* JCIniFile::getValue(const char* key) const {
    if (!key) return nullptr;
    for (auto& [k, v] : m_vPairs)
        if (k == key) return v ? v->c_str() : nullptr;
    return nullptr;
}

} // namespace orva
