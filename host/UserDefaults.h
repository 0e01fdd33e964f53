// UserDefaults: the platform's user defaults, kept as one preferences file (a JSON object)
// in the data folder: "<data>/Preferences/defaults.json", private to the user. Every write
// goes to disk at once; reads take the file as it is now, and a missing or damaged file
// reads as empty. Main thread only.
#pragma once

#include <string>

namespace orva::host {

class UserDefaults {
public:
    explicit UserDefaults(std::string path) : m_strPath(std::move(path)) {}
    // The defaults of the platform's data folder (Platform::documentsPath).
    static UserDefaults standard();

    // False when the key is absent or holds no bool.
    bool boolForKey(const std::string& key) const;
    // Stores the value and writes the file; false when the write failed.
    bool setBool(const std::string& key, bool value);

    const std::string& path() const { return m_strPath; }

private:
    std::string m_strPath;
};

} // namespace orva::host
