/*
 * Sorts the text given by script into a remote URL or a local path and derives a display name from
 * its last part. The constructors pass the text to setSource, which sets the remote flag and the
 * source and then calls setName. The bytes, type and time stay in the JsBlob base, whose members
 * are exported together with this class's own.
 */
#include "resource/JsFile.h"

#include "core/JCMemorySurvey.h"
#include "core/bindings/JSCClass.h"

#include <cstring>
#include <strings.h>

namespace orva {

namespace {
// The survey reports a fixed nominal size per class.
constexpr int32_t kSurveySize = 301;
} // namespace

const JSObjClassInfo JsFile::s_ClassInfo = JSObjClassInfo::declare("JsFile", &JsBlob::s_ClassInfo);

JsFile::JsFile() {
    m_pClassInfo = &s_ClassInfo;
    JCMemorySurvey::getInstance()->newClass("JsFile", kSurveySize, this);
}

// Delegating to the default constructor registers the object with the survey once, matching the
// single release in the destructor.
JsFile::JsFile(const char* source) : JsFile() {
    setSource(source);
}

JsFile::JsFile(const char* source, const char* type) : JsFile() {
    setSource(source);
    setType(type);
}

JsFile::~JsFile() {
    JCMemorySurvey::getInstance()->releaseClass("JsFile", this);
}

void JsFile::exportJS() {
    // The JsBlob members, seen as members of JsFile (the registry calls them on a JsFile).
    using DateGetter = JSValueRef (JsFile::*)() const;
    using SizeGetter = double (JsFile::*)() const;
    using TextGetter = const char* (JsFile::*)() const;
    using Close = void (JsFile::*)();
    using Slice = JSValueRef (JsFile::*)(uint64_t, uint64_t);
    auto* c = JSCClass<JsFile>::getInstance();
    c->addProperty("lastModifiedDate", static_cast<DateGetter>(&JsBlob::get_lastModifiedDate));
    c->addProperty("name", &JsFile::get_name);
    c->addProperty("size", static_cast<SizeGetter>(&JsBlob::get_size));
    c->addProperty("type", static_cast<TextGetter>(&JsBlob::get_type));
    c->addProperty("enableCache", &JsFile::getEnableCache, &JsFile::setEnableCache);
    c->addMethod("close", static_cast<Close>(&JsBlob::close));
    c->addMethod("slice", static_cast<Slice>(&JsBlob::slice));
    c->addConstructor(new JSCConstructor1<JsFile, const char*>());
    c->addConstructor(new JSCConstructor2<JsFile, const char*, const char*>());
    c->exportClass("File", nullptr);
}

void JsFile::setName(const std::string& path) {
    const size_t slash = path.rfind('/');
    std::string last = path;
    // "a/b.txt" gives "b.txt", a text without a slash is its own name, and a trailing slash as in
    // "a/b/" gives ".".
    if (slash != std::string::npos) last = slash + 1 == path.size() ? std::string(".") : path.substr(slash + 1);
    if (last.empty()) return;
    m_pName.reset(new char[last.size() + 1]);
    std::memcpy(m_pName.get(), last.c_str(), last.size() + 1);
}

void JsFile::setSource(const char* text) {
    m_pName.reset();
    if (!text || !*text) return;
    std::string s = text;
    if (s.size() >= 8 && (strncasecmp(text, "http://", 7) == 0 || strncasecmp(text, "https://", 8) == 0)) {
        m_bRemote = true;
        m_strSource = s;
        setName(s.substr(0, s.find('?')));
        return;
    }
    m_bRemote = false;
    if (s.size() >= 8 && strncasecmp(text, "file://", 7) == 0) s.erase(0, 7);
    // "/C:/dir" names the drive path "C:/dir".
    if (s.size() >= 3 && s[2] == ':') s.erase(0, 1);
    m_strSource = s.substr(0, s.find('?'));
    setName(m_strSource);
}

} // namespace orva
