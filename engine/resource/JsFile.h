// JsFile: the script class "File", which names a file for FileReader: a local path (or a
// "file://" URL) or an http(s) URL. It holds bytes only once a JsFileReader has read them
// into its JsBlob part.
#pragma once

#include "resource/JsBlob.h"

#include <memory>
#include <string>

namespace orva {

class JsFile : public JsBlob {
public:
    static const JSObjClassInfo s_ClassInfo;

    JsFile();
    explicit JsFile(const char* source);
    JsFile(const char* source, const char* type);
    ~JsFile() override;

    // Registers "File" in the current context.
    static void exportJS();

    void setSource(const char* text);
    const std::string& source() const { return m_strSource; }
    bool isRemote() const { return m_bRemote; }
    const char* name() const { return m_pName ? m_pName.get() : ""; }
    const char* get_name() const { return name(); }
    bool getEnableCache() const { return m_bEnableCache; }
    void setEnableCache(bool enable) { m_bEnableCache = enable; }

private:
    void setName(const std::string& path);

    std::string m_strSource;
    bool m_bRemote = false;
    bool m_bEnableCache = true;
    std::unique_ptr<char[]> m_pName;
};

} // namespace orva
