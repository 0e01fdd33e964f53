// KeychainItem: one generic-password item of the platform's keychain, kept as a private key
// file in the data folder: "<data>/Keychain/<identifier>" (0600 in a 0700 folder). The
// identifier is one file-name component of letters, digits, '.', '-' and '_'; any other
// identifier names no item (reads are empty, writes fail). Main thread only.
#pragma once

#include <string>

namespace orva::host {

class KeychainItem {
public:
    explicit KeychainItem(const std::string& identifier);

    // The item's data; empty when the item does not exist yet.
    std::string data() const;
    // Stores the data; false when the write failed.
    bool setData(const std::string& data);

    const std::string& path() const { return m_strPath; }

private:
    std::string m_strPath; // empty for an identifier that names no item
};

} // namespace orva::host
