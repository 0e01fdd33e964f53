#include "resource/JSDOMParser.h"

#include "core/JCLog.h"
#include "core/JCMemorySurvey.h"
#include "core/JCThreadLocals.h"
#include "core/bindings/JSCClass.h"
#include "core/bindings/JSCUtil.h"
#include "resource/JSXmlDocument.h"

namespace orva {

const JSObjClassInfo JSDOMParser::s_ClassInfo =
    JSObjClassInfo::declare("JSDOMParser", &JSObjNode::s_ClassInfo);

JSDOMParser::JSDOMParser() {
    m_pClassInfo = &s_ClassInfo;
    resetCallbackRef();
    JCMemorySurvey::getInstance()->newClass("DOMParser", 640000, this);
}

JSDOMParser::~JSDOMParser() {
    JCMemorySurvey::getInstance()->releaseClass("DOMParser", this);
    m_CallbackRef.reset();
    setDocument(nullptr);
}

void JSDOMParser::exportJS() {
    auto* c = JSCClass<JSDOMParser>::getInstance();
    c->addMethod("parseFromString", &JSDOMParser::parseFromStringTooFewArgs);
    c->addMethod("parseFromString", &JSDOMParser::parseFromString);
    c->addMethod("getResult", &JSDOMParser::getResult);
    c->exportClass("_DOMParser", nullptr);
}

void JSDOMParser::setDocument(JSXmlDocument* document) {
    if (m_pDocument && !m_bDocumentHanded) delete m_pDocument;
    m_DocumentObj.reset();
    m_pDocument = document;
    m_bDocumentHanded = false;
}

JSValueRef JSDOMParser::parseFromString(JSValueRef text, JSValueRef) {
    JSContextRef ctx = tls::currentJSContext();
    auto* document = new JSXmlDocument();
    setDocument(document);
    if (ctx && text && JSValueIsString(ctx, text)) {
        document->parse(jsValueToStdString(ctx, text));
    } else if (gDebugLevel > 0) {
        LOGE("JSDOMParser::parseFromString error:the text is not a string");
    }
    return getResult();
}

JSValueRef JSDOMParser::getResult() {
    if (!m_pDocument) return JSValueMakeNull(tls::currentJSContext());
    if (!m_bDocumentHanded) {
        JSObjectRef wrapper = JSCClass<JSXmlDocument>::getInstance()->transferObjPtrToJS(m_pDocument);
        if (!wrapper) return nullptr;
        m_bDocumentHanded = true;
        m_DocumentObj.set(this, wrapper);
    }
    return m_DocumentObj.getValue();
}

} // namespace orva
