// OrvaMotionState0: the Bullet motion state of the global physics functions. Bullet asks it
// for a body's pose and tells it the body's new pose; both go to script functions that each
// motion state keeps in its handler. The transform reaches script as a handle that is valid
// only during the call. btMotionState is the first base, so the object is also a plain
// btMotionState for every function that takes one.
#pragma once

#include "core/bindings/JSObjNode.h"
#include "physics/JSOrvaMotionStateHandler.h"

#include <LinearMath/btMotionState.h>

namespace orva {

class OrvaMotionState0 : public btMotionState, public JSObjNode {
public:
    OrvaMotionState0();
    ~OrvaMotionState0() override;

    void getWorldTransform(btTransform& worldTrans) const override;
    void setWorldTransform(const btTransform& worldTrans) override;

    // True while one of its script callbacks runs (the object must not be deleted then).
    bool isCalling() const { return m_nCalling > 0; }

    static const JSObjClassInfo s_ClassInfo;
    mutable JSOrvaMotionStateHandler m_Handler;

private:
    void call(JSValueHandle& function, const btTransform& worldTrans) const;
    mutable int m_nCalling = 0;
};

} // namespace orva
