/*
 * Reads and writes the notification schedule as one JSON document holding a version, a badge and a
 * list of entries. load() takes a file whole or not at all: parse() fills the members as it goes,
 * and on a refusal load() empties them again and has the file renamed aside. save() builds the
 * document from the same members, so a field added there needs its counterpart in parse(). With an
 * empty path both succeed without touching the disk.
 */
#include "platform/ios/OrvaNotifyStore.h"

#include "core/JCJson.h"
#include "core/JCLog.h"
#include "resource/JCFileSystem.h"

#include <boost/filesystem.hpp>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <limits>

namespace orva {

namespace {

// parse() accepts this version alone, so raising it makes files written before count as bad and go
// aside.
constexpr int kVersion = 1;

bool inTimeRange(int64_t ms) {
    return ms >= 0 && ms <= OrvaNotifyStore::kLatestTimeMs;
}

// Copies one member into r_value, or returns false and leaves r_value alone when the key is
// missing, has another JSON type or does not fit T. An id of 3000000000 is refused rather than
// wrapped, since an int32_t ends at 2147483647. Texts pass through cutText(), so a file edited by
// hand can't bring in longer ones.
template <class T> bool take(const nlohmann::json& object, const char* key, T& r_value) {
    auto it = object.find(key);
    if (it == object.end()) return false;
    if constexpr (std::is_same_v<T, std::string>) {
        if (!it->is_string()) return false;
        r_value = OrvaNotifyStore::cutText(it->get<std::string>());
    } else {
        if (!it->is_number_integer()) return false;
        const int64_t v = it->get<int64_t>();
        if (v < int64_t(std::numeric_limits<T>::min()) || v > int64_t(std::numeric_limits<T>::max()))
            return false;
        r_value = T(v);
    }
    return true;
}

} // namespace

OrvaNotifyStore::OrvaNotifyStore(std::string path) : m_strPath(std::move(path)) {}

std::string OrvaNotifyStore::cutText(const std::string& text) {
    if (text.size() <= kMaxTextBytes) return text;
    // text[end] is the first byte left out. With a three-byte character at bytes 4095 to 4097,
    // text[4096] is a continuation byte, so end steps back to 4095 and the whole character goes.
    size_t end = kMaxTextBytes;
    // Back to the start of the character that would be split.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

bool OrvaNotifyStore::load() {
    m_vEntries.clear();
    m_nBadge = 0;
    m_strKeptAside.clear();
    if (m_strPath.empty()) return true;
    boost::system::error_code ec;
    if (!boost::filesystem::exists(m_strPath, ec)) return true;
    const uintmax_t size = boost::filesystem::file_size(m_strPath, ec);
    std::string text;
    bool ok = !ec && size <= kMaxFileBytes;
    if (ok) {
        std::ifstream in(m_strPath, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // A file that could not be opened has its fail bit set without the end-of-file bit, so it
        // counts as bad like one that does not parse.
        ok = bool(in) || in.eof();
    }
    if (ok && parse(text)) return true;
    // parse() may have stored a badge and some entries before it met the bad one.
    m_vEntries.clear();
    m_nBadge = 0;
    keepAside();
    return false;
}

bool OrvaNotifyStore::parse(const std::string& text) {
    const nlohmann::json doc = parseJsonText(text);
    if (doc.is_discarded() || !doc.is_object()) return false;
    int32_t version = 0;
    if (!take(doc, "version", version) || version != kVersion) return false;
    if (!take(doc, "badge", m_nBadge)) return false;
    auto list = doc.find("entries");
    if (list == doc.end() || !list->is_array()) return false;
    for (const nlohmann::json& item : *list) {
        if (!item.is_object()) return false;
        OrvaNotifyEntry e;
        if (!take(item, "id", e.id) || !take(item, "fire", e.fireTimeMs) ||
            !take(item, "anchor", e.anchorTimeMs) || !take(item, "repeat", e.repeatType) ||
            !take(item, "ticker", e.ticker) || !take(item, "title", e.title) || !take(item, "body", e.body) ||
            !take(item, "badge", e.badge))
            return false;
        if (e.repeatType < -1 || e.repeatType > 5) return false;
        if (!inTimeRange(e.fireTimeMs) || !inTimeRange(e.anchorTimeMs)) return false;
        // Entries past the 64th are dropped in file order, but they were still checked above, so a
        // bad one among them refuses the file.
        if (m_vEntries.size() < kMaxEntries) m_vEntries.push_back(std::move(e));
    }
    return true;
}

void OrvaNotifyStore::keepAside() {
    std::string target = m_strPath + ".bad";
    boost::system::error_code ec;
    for (int n = 1; boost::filesystem::exists(target, ec) && n < 1000; ++n)
        target = m_strPath + ".bad." + std::to_string(n);
    if (std::rename(m_strPath.c_str(), target.c_str()) == 0) {
        m_strKeptAside = target;
        LOGW("OrvaNotifyStore: the notification store did not parse; kept aside as %s", target.c_str());
    } else {
        LOGE("OrvaNotifyStore: the notification store did not parse and could not be moved aside");
    }
}

bool OrvaNotifyStore::save() const {
    if (m_strPath.empty()) return true;
    nlohmann::json entries = nlohmann::json::array();
    for (const OrvaNotifyEntry& e : m_vEntries) {
        entries.push_back({{"id", e.id},
                           {"fire", e.fireTimeMs},
                           {"anchor", e.anchorTimeMs},
                           {"repeat", e.repeatType},
                           {"ticker", e.ticker},
                           {"title", e.title},
                           {"body", e.body},
                           {"badge", e.badge}});
    }
    const nlohmann::json doc = {{"version", kVersion}, {"badge", m_nBadge}, {"entries", std::move(entries)}};
    // Texts that are not valid UTF-8 are written with replacement characters, not refused.
    const std::string text = doc.dump(1, ' ', false, nlohmann::json::error_handler_t::replace);
    const boost::filesystem::path folder = boost::filesystem::path(m_strPath).parent_path();
    boost::system::error_code ec;
    if (!folder.empty() && !boost::filesystem::is_directory(folder, ec)) {
        boost::filesystem::create_directories(folder, ec);
        // Only a folder made here gets the private mode; one that was there before keeps its own.
        if (!ec) ::chmod(folder.c_str(), 0700);
    }
    if (!writeBinFile(m_strPath.c_str(), text.data(), text.size())) {
        LOGE("OrvaNotifyStore: the notification store could not be written");
        return false;
    }
    ::chmod(m_strPath.c_str(), 0600);
    return true;
}

} // namespace orva
