/*
 * Copies the contacts of a Bullet contact test into a list until the list is full.
 */
#include "physics/ConcreteContactResultCallback.h"

#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>

namespace orva {

btScalar ConcreteContactResultCallback::addSingleResult(btManifoldPoint& cp,
                                                        const btCollisionObjectWrapper* colObj0Wrap, int, int,
                                                        const btCollisionObjectWrapper* colObj1Wrap, int,
                                                        int) {
    // At the cap, further contacts are dropped while the test runs on. A missing wrapper is stored
    // as a null body.
    if (int(m_vContacts.size()) < kMaxContacts) {
        m_vContacts.push_back({cp, colObj0Wrap ? colObj0Wrap->getCollisionObject() : nullptr,
                               colObj1Wrap ? colObj1Wrap->getCollisionObject() : nullptr});
    }
    return 0;
}

} // namespace orva
