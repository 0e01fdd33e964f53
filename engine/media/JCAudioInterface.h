// JCAudioInterface: what the players tell a sound's owner (the script sound object): its
// sound has ended. Effects report on the JS thread, music on the main thread.
#pragma once

namespace orva {

class JCAudioInterface {
public:
    virtual void onPlayEnd() = 0;

protected:
    virtual ~JCAudioInterface() = default;
};

} // namespace orva
