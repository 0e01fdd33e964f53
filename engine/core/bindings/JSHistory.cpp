/*
 * Passes script history calls on to the engine root, which is looked up again on each call, so no
 * pointer to it is kept here. Back and forward are go with steps of -1 and 1, so go is the one
 * path by which the position moves.
 */
#include "core/bindings/JSHistory.h"

#include "core/JCQuarn.h"
#include "core/bindings/JSCClass.h"

namespace orva {

const JSObjClassInfo JSHistory::s_ClassInfo = JSObjClassInfo::declare("JSHistory", &JSObjNode::s_ClassInfo);

JSHistory::JSHistory() {
    m_pClassInfo = &s_ClassInfo;
}

JSHistory::~JSHistory() = default;

void JSHistory::exportJS() {
    auto* c = JSCClass<JSHistory>::getInstance();
    c->addProperty("length", &JSHistory::getLength);
    c->addMethod("back", &JSHistory::back);
    c->addMethod("forward", &JSHistory::forward);
    c->addMethod("go", &JSHistory::go);
    c->addMethod("_push", &JSHistory::_push);
    c->exportClass("history", new JSHistory());
}

// Without the engine root there is no list: every member does nothing.
int JSHistory::getLength() {
    JCQuarn* root = JCQuarn::instance();
    return root ? root->getHistoryLength() : 0;
}

void JSHistory::back() {
    go(-1);
}

void JSHistory::forward() {
    go(1);
}

void JSHistory::go(int n) {
    if (JCQuarn* root = JCQuarn::instance()) root->historyGo(n);
}

// A null url is recorded as an empty text, so pushHistory gets a valid string.
void JSHistory::_push(const char* url) {
    if (JCQuarn* root = JCQuarn::instance()) root->pushHistory(url ? url : "");
}

} // namespace orva
