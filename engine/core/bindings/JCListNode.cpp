/*
 * Keeps nodes in circular lists whose links are never null, so linking and unlinking need no end
 * cases.
 */
#include "core/bindings/JCListNode.h"

#include <atomic>

namespace orva {

namespace {
std::atomic<int32_t> g_nodeCounter{0};
}

JCListNode::JCListNode() : m_pPrev(this), m_pNext(this), m_nID(g_nodeCounter.fetch_add(1)) {}

JCListNode::~JCListNode() {
    unlink();
}

void JCListNode::linkAfter(JCListNode* other) {
    if (!other || other == this) return;
    unlink();
    m_pPrev = other;
    // Read after unlink, which may have just changed other's next when both shared a ring.
    m_pNext = other->m_pNext;
    other->m_pNext->m_pPrev = this;
    other->m_pNext = this;
}

void JCListNode::unlink() {
    m_pPrev->m_pNext = m_pNext;
    m_pNext->m_pPrev = m_pPrev;
    m_pPrev = m_pNext = this;
}

int32_t JCListNode::peekNextId() {
    return g_nodeCounter.load();
}

} // namespace orva
