/*
 * Numbers class records from an atomic counter that is constant-initialised, so static
 * initialisers in other source files can already draw from it.
 */
#include "core/bindings/JSObjNode.h"

#include <atomic>

namespace orva {

namespace {
std::atomic<int32_t> g_classCounter{1};
}

const JSObjClassInfo JSObjNode::s_ClassInfo = {"JSObjNode", nullptr, 0, 0};

JSObjClassInfo JSObjClassInfo::declare(const char* className, const JSObjClassInfo* parent) {
    return JSObjClassInfo{className, parent, g_classCounter.fetch_add(1), 0};
}

JSObjNode::JSObjNode() : m_pClassInfo(&s_ClassInfo) {}

} // namespace orva
