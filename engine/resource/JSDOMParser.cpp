/*
 * Turns XML text into a document object for script, either at once from a string or later from a
 * loaded resource. Both routes install a fresh JSXmlDocument through setDocument before parsing
 * into it, and getResult makes the script wrapper on first request. Loading goes from setSrc
 * through the resource's callbacks to tasks that end in onLoaded or callOnError. Those tasks reach
 * the parser through a ParserLink, which checks that parser and context still exist before using
 * the pointer.
 */
#include "resource/JSDOMParser.h"

#include "core/IQuarnThreadCmdMgr.h"
#include "core/JCLog.h"
#include "core/JCMemorySurvey.h"
#include "core/JCScriptRuntime.h"
#include "core/JCThreadLocals.h"
#include "core/bindings/JSCBindings.h"
#include "core/bindings/JSCClass.h"
#include "core/bindings/JSCUtil.h"
#include "resource/JCFileRes.h"
#include "resource/JCFileResManager.h"
#include "resource/JCUrl.h"
#include "resource/JSXmlDocument.h"

namespace orva {

const JSObjClassInfo JSDOMParser::s_ClassInfo =
    JSObjClassInfo::declare("JSDOMParser", &JSObjNode::s_ClassInfo);

JSDOMParser::JSDOMParser() {
    m_pClassInfo = &s_ClassInfo;
    resetCallbackRef();
    // Taken at construction, so a later setSrc links its callbacks to the context the parser was
    // made in.
    m_nContextGeneration = JSCBindings::contextGeneration();
    JCMemorySurvey::getInstance()->newClass("DOMParser", 640000, this);
}

JSDOMParser::~JSDOMParser() {
    JCMemorySurvey::getInstance()->releaseClass("DOMParser", this);
    // Expires the token held by outstanding ParserLinks, so tasks still queued drop out instead of
    // calling a destroyed parser.
    m_CallbackRef.reset();
    m_OnLoad.reset();
    m_OnError.reset();
    setDocument(nullptr);
}

void JSDOMParser::exportJS() {
    auto* c = JSCClass<JSDOMParser>::getInstance();
    c->addMethod("parseFromString", &JSDOMParser::parseFromStringTooFewArgs);
    c->addMethod("parseFromString", &JSDOMParser::parseFromString);
    c->addMethod("getResult", &JSDOMParser::getResult);
    c->addProperty("src", &JSDOMParser::getSrc, &JSDOMParser::setSrc);
    c->addProperty("onload", &JSDOMParser::getOnload, &JSDOMParser::setOnload);
    c->addProperty("onerror", &JSDOMParser::getOnerror, &JSDOMParser::setOnerror);
    c->exportClass("_DOMParser", nullptr);
}

// Ownership follows m_bDocumentHanded: until getResult succeeds the parser must delete the
// document itself; afterwards it only lets go of the wrapper, because deleting a document that
// script may still hold would leave that wrapper dangling.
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
        // Set only once a wrapper exists: after a failed transfer the parser still owns the
        // document, and a later call tries again. Further calls return the same wrapper.
        m_bDocumentHanded = true;
        m_DocumentObj.set(this, wrapper);
    }
    return m_DocumentObj.getValue();
}

namespace {
// What a resource callback needs to reach the parser; nothing of it is read from the parser,
// so a callback may run on any thread.
struct ParserLink {
    JSDOMParser* parser;
    std::weak_ptr<int> token;
    uint32_t generation;
    IQuarnThreadCmdMgr* poster;

    void post(std::function<void(JSDOMParser*)> fn) const {
        auto task = [link = *this, fn = std::move(fn)] {
            // Tested when the task runs, not when it is posted, since the parser or its context
            // may go while the task is queued.
            if (link.token.expired() || JSCBindings::contextGeneration() != link.generation) return;
            fn(link.parser);
        };
        // With no poster the task runs immediately on the calling thread.
        if (poster)
            poster->postToJS(task);
        else
            task();
    }
};
} // namespace

void JSDOMParser::callOnError(int32_t code) {
    m_OnError.callWithInt(code);
}

void JSDOMParser::setSrc(const std::string& url) {
    m_sSrc = url;
    JCScriptRuntime* runtime = JCScriptRuntime::s_JSRT;
    const ParserLink link{this, getCallbackRef(), m_nContextGeneration,
                          runtime ? runtime->m_pPoster : nullptr};
    JCFileResManager* manager = runtime ? runtime->m_pFileResMgr : nullptr;
    // Without a resource layer nothing would ever answer; the script hears the failure.
    if (!manager) {
        link.post([](JSDOMParser* parser) { parser->callOnError(-1); });
        return;
    }
    JCFileRes* res = manager->getRes(url.c_str());
    res->setOnErrorCB([link](JCResStateDispatcher*, int32_t code) {
        if (link.token.expired()) return;
        link.post([code](JSDOMParser* parser) { parser->callOnError(code); });
    });
    res->setOnReadyCB([link](JCResStateDispatcher* dispatcher) {
        if (link.token.expired()) return;
        auto* loaded = static_cast<JCFileRes*>(dispatcher);
        // A load that succeeds but brings no bytes is reported as error -1, so onload is not
        // called for it.
        if (!loaded->bytes() || loaded->length() <= 0) {
            link.post([](JSDOMParser* parser) { parser->callOnError(-1); });
            return;
        }
        // The task owns this copy, so it does not depend on the resource's buffer when it runs
        // later.
        std::string text(loaded->bytes(), size_t(loaded->length()));
        link.post([text = std::move(text)](JSDOMParser* parser) { parser->onLoaded(text); });
    });
}

void JSDOMParser::onLoaded(const std::string& text) {
    if (gDebugLevel > 2) LOGI("download xml file seccuss! %s\n", urlForLog(m_sSrc).c_str());
    auto* document = new JSXmlDocument();
    // The new document is in place before onload runs, so a handler calling getResult gets this
    // load's document.
    setDocument(document);
    document->parse(text);
    m_OnLoad.callNoArgs();
}

} // namespace orva
