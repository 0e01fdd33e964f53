// ConcreteContactResultCallback: the contact-test callback scripts create for Bullet's
// contact tests. It keeps every contact the test reports (the two objects and a copy of the
// contact point, up to kMaxContacts) until cleared, so the script can read them afterwards.
#pragma once

#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>

#include <vector>

namespace orva {

class ConcreteContactResultCallback : public btCollisionWorld::ContactResultCallback {
public:
    static constexpr int kMaxContacts = 4096;

    ConcreteContactResultCallback() = default;
    ~ConcreteContactResultCallback() override = default;

    btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* colObj0Wrap, int partId0,
                             int index0, const btCollisionObjectWrapper* colObj1Wrap, int partId1,
                             int index1) override;

    int getNumContacts() const { return int(m_vContacts.size()); }
    btManifoldPoint& getContactPoint(int index) { return m_vContacts[size_t(index)].m_Point; }
    const btCollisionObject* getBody0(int index) const { return m_vContacts[size_t(index)].m_pBody0; }
    const btCollisionObject* getBody1(int index) const { return m_vContacts[size_t(index)].m_pBody1; }
    void clearContacts() { m_vContacts.clear(); }

private:
    struct Contact {
        btManifoldPoint m_Point;
        const btCollisionObject* m_pBody0;
        const btCollisionObject* m_pBody1;
    };
    std::vector<Contact> m_vContacts;
};

} // namespace orva
