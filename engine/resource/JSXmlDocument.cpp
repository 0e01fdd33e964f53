#include "resource/JSXmlDocument.h"

#include "core/JCLog.h"
#include "core/bindings/JSCClass.h"
#include "resource/JSXmlAttr.h"

#include <rapidxml/rapidxml.hpp>

#include <cstring>
#include <exception>
#include <memory>
#include <new>

namespace orva {

const JSObjClassInfo JSXmlDocument::s_ClassInfo =
    JSObjClassInfo::declare("JSXmlDocument", &JSXmlNode::s_ClassInfo);

namespace {
// Logged texts are cut here so a huge document cannot flood the log.
constexpr size_t kMaxLoggedText = 1024;

bool isSpace(char ch) {
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r';
}

const char* skipPast(const char* p, const char* end) {
    const char* found = std::strstr(p, end);
    return found ? found + std::strlen(end) : nullptr;
}

std::string forLog(const std::string& text) {
    if (text.size() <= kMaxLoggedText) return text;
    return text.substr(0, kMaxLoggedText) + "...";
}

// False once more than kMaxItems nodes and attributes were copied.
bool copyNode(JSXmlNode* target, const rapidxml::xml_node<char>* source, int depth, size_t& items) {
    target->setName(std::string(source->name(), source->name_size()));
    target->setValue(std::string(source->value(), source->value_size()));
    for (auto* attr = source->first_attribute(); attr; attr = attr->next_attribute()) {
        if (++items > JSXmlDocument::kMaxItems) return false;
        target->addAttribute(new JSXmlAttr(std::string(attr->name(), attr->name_size()),
                                           std::string(attr->value(), attr->value_size())));
    }
    if (depth >= JSXmlDocument::kMaxDepth) return true;
    for (auto* child = source->first_node(); child; child = child->next_sibling()) {
        if (++items > JSXmlDocument::kMaxItems) return false;
        auto* node = new JSXmlNode();
        target->addChild(node);
        if (!copyNode(node, child, depth + 1, items)) return false;
    }
    return true;
}
} // namespace

JSXmlDocument::JSXmlDocument() {
    m_pClassInfo = &s_ClassInfo;
}

JSXmlDocument::~JSXmlDocument() = default;

void JSXmlDocument::exportJS() {
    auto* c = JSCClass<JSXmlDocument>::getInstance();
    // A pointer to the inherited member, typed for this class's registry.
    c->addProperty("childNodes", static_cast<JSValueRef (JSXmlDocument::*)()>(&JSXmlDocument::getChildNodes));
    c->exportClass("_XmlDocument", nullptr);
}

// Follows RapidXml's own reading of markup (flags 0) closely enough that every element it
// would open is counted: comments, CDATA, declarations, DOCTYPE and quoted attribute values
// are skipped as it skips them; any "</" counts as a close, as it does.
int JSXmlDocument::nestingDepth(const char* p) {
    int depth = 0, deepest = 0;
    while (p && *p) {
        if (*p != '<') {
            ++p;
            continue;
        }
        if (p[1] == '/') {
            if (depth > 0) --depth;
            p += 2;
        } else if (p[1] == '?') {
            p = skipPast(p + 2, "?>");
        } else if (p[1] == '!') {
            if (p[2] == '-' && p[3] == '-') {
                p = skipPast(p + 4, "-->");
            } else if (std::strncmp(p + 2, "[CDATA[", 7) == 0) {
                p = skipPast(p + 9, "]]>");
            } else if (std::strncmp(p + 2, "DOCTYPE", 7) == 0 && isSpace(p[9])) {
                int brackets = 0;
                p += 10;
                while (*p && !(*p == '>' && brackets == 0)) {
                    if (*p == '[') ++brackets;
                    if (*p == ']') --brackets;
                    ++p;
                }
                if (*p) ++p;
            } else {
                p = skipPast(p + 2, ">");
            }
        } else {
            // An element: its tag runs to '>' outside quoted values; "/>" opens nothing.
            ++p;
            bool selfClosed = false;
            while (*p && *p != '>') {
                if (*p == '=') {
                    ++p;
                    while (isSpace(*p))
                        ++p;
                    if (*p == '"' || *p == '\'') {
                        const char* close = std::strchr(p + 1, *p);
                        if (!close) return deepest + 1;
                        p = close + 1;
                    }
                    continue;
                }
                if (*p == '<') break;
                selfClosed = *p == '/';
                ++p;
            }
            if (*p == '>') ++p;
            if (!selfClosed && ++depth > deepest) deepest = depth;
        }
    }
    return deepest;
}

bool JSXmlDocument::parse(const std::string& text) {
    // A private copy up to the first zero: RapidXml parses in place and writes into it.
    const size_t length = std::strlen(text.c_str());
    if (nestingDepth(text.c_str()) > kMaxDepth) {
        if (gDebugLevel > 0) LOGE("JSXmlDocument::parse error:nesting deeper than %d", kMaxDepth);
        return false;
    }
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[length + 1]);
    if (!buffer) {
        LOGE("JSXmlDocument::parse error:out of memory for %zu bytes", length);
        return false;
    }
    std::memcpy(buffer.get(), text.c_str(), length + 1);
    auto document = std::make_unique<rapidxml::xml_document<char>>();
    bool ok = true;
    try {
        document->parse<0>(buffer.get());
    } catch (const rapidxml::parse_error& error) {
        ok = false;
        if (gDebugLevel > 0) {
            const std::string logged = forLog(text);
            logError("JSXmlDocument::parse error:%s", logged.c_str());
            if (gDebugLevel > 3) alertFormatted("JSXmlDocument::parse error:%s", logged.c_str());
        }
    } catch (const std::exception& error) {
        ok = false;
        LOGE("JSXmlDocument::parse error:%s", error.what());
    }
    // The tree copies every string, so the buffer and RapidXml's pool can go right after.
    try {
        if (auto* first = document->first_node()) {
            auto root = std::make_unique<JSXmlNode>();
            size_t items = 1;
            if (!copyNode(root.get(), first, 1, items)) {
                LOGE("JSXmlDocument::parse error:more than %zu nodes and attributes", kMaxItems);
                return false;
            }
            addChild(root.release());
        }
    } catch (const std::bad_alloc&) {
        LOGE("JSXmlDocument::parse error:out of memory building the tree");
        return false;
    }
    return ok;
}

} // namespace orva
