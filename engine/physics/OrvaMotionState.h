// OrvaMotionState: the Bullet motion state of bodies made through orvaQuarnBullet. It keeps
// only the script's number for its body; both questions Bullet asks go to the one pair of
// script functions installed on `quarn` (setGetWorldTransformFunction and
// setSetWorldTransformFunction), called with that number and the transform's handle, which
// is valid only during the call.
#pragma once

#include <LinearMath/btMotionState.h>

#include <cstdint>

namespace orva {

class OrvaMotionState : public btMotionState {
public:
    OrvaMotionState() = default;
    ~OrvaMotionState() override = default;

    void getWorldTransform(btTransform& worldTrans) const override;
    void setWorldTransform(const btTransform& worldTrans) override;

    bool isCalling() const { return m_nCalling > 0; }

    int64_t rigidBodyID = 0;

private:
    void call(bool get, const btTransform& worldTrans) const;
    mutable int m_nCalling = 0;
};

} // namespace orva
