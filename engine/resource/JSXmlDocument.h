// JSXmlDocument: the root of the script XML DOM ("_XmlDocument"). parse runs RapidXml over a
// private copy of the text and copies the first top-level node, with its whole subtree, into
// JSXmlNode / JSXmlAttr objects with strings of their own; nothing keeps pointing into the
// parsed text. Made by JSDOMParser. JS thread only.
#pragma once

#include "resource/JSXmlNode.h"

#include <cstddef>
#include <string>

namespace orva {

class JSXmlDocument : public JSXmlNode {
public:
    static const JSObjClassInfo s_ClassInfo;
    // Deeper documents are refused whole: RapidXml recurses once per nesting level.
    static constexpr int kMaxDepth = 256;
    // Nodes and attributes one document may copy; a larger one is refused whole.
    static constexpr size_t kMaxItems = size_t(1) << 20;

    JSXmlDocument();
    ~JSXmlDocument() override;

    // Registers the class "_XmlDocument" in the current context.
    static void exportJS();

    // Fills the document from text. A parse error is logged and keeps what was parsed before
    // it; a document nested deeper than kMaxDepth or holding more than kMaxItems nodes and
    // attributes is logged and stays empty. Returns false on any of these.
    bool parse(const std::string& text);

    // The deepest element nesting RapidXml would reach on text (never less than it).
    static int nestingDepth(const char* text);
};

} // namespace orva
