/*
 * Lets script store functions under small numbers so that native code can call them later by
 * object id and callback number. Script creates the object with an id, which enters it in the
 * order manager, and then fills its slots; callJS and testCall look a slot up and run its
 * function. Destruction drops the functions and empties the manager's slot.
 */
#include "core/bindings/JSCallbackFuncObj.h"

#include "core/JCLog.h"
#include "core/bindings/JCOrderResManager.h"
#include "core/bindings/JSCClass.h"

namespace orva {

namespace {
// Shared by all objects and not owned here; each use tests it for null.
JCOrderResManager* g_manager = nullptr;
}

const JSObjClassInfo JSCallbackFuncObj::s_ClassInfo =
    JSObjClassInfo::declare("JSCallbackFuncObj", &JSObjNode::s_ClassInfo);

void JSCallbackFuncObj::setOrderResManager(JCOrderResManager* manager) {
    g_manager = manager;
}
JCOrderResManager* JSCallbackFuncObj::getOrderResManager() {
    return g_manager;
}

// Enters nothing in the manager, and the id stays 0.
JSCallbackFuncObj::JSCallbackFuncObj() {
    m_pClassInfo = &s_ClassInfo;
}

JSCallbackFuncObj::JSCallbackFuncObj(int id) : m_nObjID(id) {
    m_pClassInfo = &s_ClassInfo;
    if (g_manager) g_manager->setRes(id, this);
}

JSCallbackFuncObj::~JSCallbackFuncObj() {
    m_vFunc.clear();
    // Whatever the slot holds: a second object made with the same id empties it too.
    if (g_manager) g_manager->removeRes(m_nObjID);
}

void JSCallbackFuncObj::exportJS() {
    auto* c = JSCClass<JSCallbackFuncObj>::getInstance();
    c->addMethod("addCallbackFunc", &JSCallbackFuncObj::addCallbackFunc);
    c->addMethod("testCall", &JSCallbackFuncObj::testCall);
    c->addConstructor(new JSCConstructor1<JSCallbackFuncObj, int>());
    // Passes no instance, unlike "_console"; script makes its own through the one-argument
    // constructor.
    c->exportClass("_callbackFuncObj", nullptr);
}

void JSCallbackFuncObj::addCallbackFunc(int id, JSValueRef func) {
    if (id < 0 || id >= kMaxCallbackId) return;
    const auto index = static_cast<size_t>(id);
    // Storing at 5 in an empty list grows it to 6 and leaves 0 to 4 null, so callers must test the
    // slot. The id limit above bounds this growth.
    if (index >= m_vFunc.size()) m_vFunc.resize(index + 1);
    if (m_vFunc[index]) {
        LOGE("JSCallbackFuncObj::addCallbackFunc error m_vFunc[%d] != NULL", id);
        // An occupied slot is logged as an error, yet the new function still replaces the old one.
        m_vFunc[index].reset();
    }
    auto handle = std::make_shared<JSValueHandle>();
    handle->set(this, func);
    m_vFunc[index] = std::move(handle);
}

void JSCallbackFuncObj::testCall(int id) {
    if (id < 0 || static_cast<size_t>(id) >= m_vFunc.size() || !m_vFunc[static_cast<size_t>(id)]) return;
    // The local copy shares ownership, so the handle outlives the call even if the function
    // replaces its slot.
    std::shared_ptr<JSValueHandle> handle = m_vFunc[static_cast<size_t>(id)];
    handle->call();
}

void JSCallbackFuncObj::callJS(int id, JSValueRef value) {
    if (id < 0 || static_cast<size_t>(id) >= m_vFunc.size() || !m_vFunc[static_cast<size_t>(id)]) {
        LOGI("JSCallbackFuncObj::callJS error id=%d", id);
        return;
    }
    std::shared_ptr<JSValueHandle> handle = m_vFunc[static_cast<size_t>(id)];
    handle->callWithValue(value);
}

} // namespace orva
