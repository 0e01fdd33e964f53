// JCListNode: an intrusive ring node with an id drawn from one process-wide counter shared by
// every node kind (bound objects and the render layer's value classes). A fresh node is a
// ring of one; destroying a node unlinks it.
#pragma once

#include <cstdint>

namespace orva {

class JCListNode {
public:
    JCListNode();
    virtual ~JCListNode();
    JCListNode(const JCListNode&) = delete;
    JCListNode& operator=(const JCListNode&) = delete;

    // Links this node (alone in its ring) after other.
    void linkAfter(JCListNode* other);
    void unlink();
    bool isAlone() const { return m_pNext == this; }

    JCListNode* m_pPrev;
    JCListNode* m_pNext;
    int32_t m_nID;

    // The value the next node will take.
    static int32_t peekNextId();
};

} // namespace orva
