// JSDOMParser: the script's XML parser ("_DOMParser"). parseFromString makes a JSXmlDocument
// from a text and hands it to script; the parser keeps that document's wrapper alive until
// it makes the next one or is destroyed, so getResult always returns a live object. JS
// thread only.
#pragma once

#include "core/bindings/JSObjNode.h"
#include "core/bindings/JSValueHandle.h"
#include "core/bindings/JsObjBase.h"

#include <JavaScriptCore/JavaScript.h>

#include <string>

namespace orva {

class JSXmlDocument;

class JSDOMParser : public JsObjBase, public JSObjNode {
public:
    static const JSObjClassInfo s_ClassInfo;

    JSDOMParser();
    ~JSDOMParser() override;

    // Registers the class "_DOMParser" in the current context.
    static void exportJS();

    // The type is not used. A text that is not a string gives an empty document.
    JSValueRef parseFromString(JSValueRef text, JSValueRef type);
    // With fewer than two arguments: undefined.
    JSValueRef parseFromStringTooFewArgs() { return nullptr; }
    // The script object of the latest document, or null before there is one.
    JSValueRef getResult();

private:
    // Replaces the document; one never handed to script is destroyed here.
    void setDocument(JSXmlDocument* document);

    JSXmlDocument* m_pDocument = nullptr;
    bool m_bDocumentHanded = false;
    JSValueHandle m_DocumentObj;
};

} // namespace orva
