/*
 * Turns an identifier into a private file's path once, in the constructor; a path left empty makes
 * later reads empty and writes fail.
 */
#include "host/KeychainItem.h"

#include "host/Platform.h"
#include "host/PrivateFile.h"

namespace orva::host {

namespace {

// No slash passes, so the name stays one path component; "." and ".." consist of permitted
// characters and need their own test.
bool isSafeIdentifier(const std::string& id) {
    if (id.empty() || id.size() > 128 || id == "." || id == "..") return false;
    for (char c : id) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '.' || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

} // namespace

KeychainItem::KeychainItem(const std::string& identifier) {
    if (isSafeIdentifier(identifier)) m_strPath = platform().documentsPath + "/Keychain/" + identifier;
}

std::string KeychainItem::data() const {
    if (m_strPath.empty()) return {};
    return readPrivateFile(m_strPath).value_or(std::string());
}

bool KeychainItem::setData(const std::string& data) {
    return !m_strPath.empty() && writePrivateFile(m_strPath, data);
}

} // namespace orva::host
