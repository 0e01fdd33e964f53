// OrvaNotifyStore: the scheduled local notifications as a JSON file under the data folder,
// standing in for the system's own list, so a schedule outlives the process. Writes are
// atomic (a temporary file renamed into place) and private (0600 in a 0700 folder). A file
// that does not parse as a store is renamed aside (".bad"), never wiped, and the store starts
// empty. Not locked: its owner serialises access.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orva {

struct OrvaNotifyEntry {
    int32_t id = 0;
    int64_t fireTimeMs = 0;   // the next time it falls due, ms since the epoch
    int64_t anchorTimeMs = 0; // the first fire time; repeats count from it
    int32_t repeatType = -1;  // 0-5 (year ... second), -1 once
    std::string ticker;
    std::string title;
    std::string body;
    int32_t badge = 1;
};

class OrvaNotifyStore {
public:
    // The platform keeps at most this many scheduled, the soonest ones.
    static constexpr size_t kMaxEntries = 64;
    // Longer texts are cut (at a character boundary).
    static constexpr size_t kMaxTextBytes = 4096;
    // A larger file is not read as a store.
    static constexpr size_t kMaxFileBytes = 1 << 20;
    // Times a schedule holds: from the epoch to the year 3000.
    static constexpr int64_t kLatestTimeMs = int64_t(32503680000) * 1000;

    // An empty path keeps the store in memory only.
    explicit OrvaNotifyStore(std::string path);

    // Reads the file; a missing file is an empty store. False when the file was bad (it has
    // been kept aside).
    bool load();
    // False when the file could not be written (the old one stays).
    bool save() const;

    const std::string& path() const { return m_strPath; }
    // Where the last bad file went; empty when none was found.
    const std::string& keptAsidePath() const { return m_strKeptAside; }

    static std::string cutText(const std::string& text);

    std::vector<OrvaNotifyEntry> m_vEntries;
    int32_t m_nBadge = 0;

private:
    bool parse(const std::string& text);
    void keepAside();

    std::string m_strPath;
    std::string m_strKeptAside;
};

} // namespace orva
