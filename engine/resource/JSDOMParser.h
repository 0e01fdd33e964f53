// JSDOMParser: the script's XML parser ("_DOMParser"). parseFromString makes a JSXmlDocument
// from a text and hands it to script; assigning src loads the text through the script
// runtime's JCFileResManager and calls onload or onerror. The parser keeps the handed-out
// document's wrapper alive until it makes the next one or is destroyed, so getResult always
// returns a live object. Resource callbacks only copy bytes and post to the JS thread; posted
// work is dropped once the parser (liveness token) or its context is gone.
#pragma once

#include "core/bindings/JSObjNode.h"
#include "core/bindings/JSValueHandle.h"
#include "core/bindings/JsObjBase.h"

#include <JavaScriptCore/JavaScript.h>

#include <cstdint>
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

    const std::string& getSrc() const { return m_sSrc; }
    void setSrc(const std::string& url);
    JSValueRef getOnload() const { return m_OnLoad.getValue(); }
    void setOnload(JSValueRef handler) { m_OnLoad.set(this, handler); }
    JSValueRef getOnerror() const { return m_OnError.getValue(); }
    void setOnerror(JSValueRef handler) { m_OnError.set(this, handler); }

    // The load's last steps on the JS thread.
    void onLoaded(const std::string& text);
    void callOnError(int32_t code);

private:
    // Replaces the document; one never handed to script is destroyed here.
    void setDocument(JSXmlDocument* document);

    std::string m_sSrc;
    JSValueHandle m_OnLoad;
    JSValueHandle m_OnError;
    uint32_t m_nContextGeneration = 0;

    JSXmlDocument* m_pDocument = nullptr;
    bool m_bDocumentHanded = false;
    JSValueHandle m_DocumentObj;
};

} // namespace orva
