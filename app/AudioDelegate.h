// AudioDelegate: how the voice service reports recordings, voice-message playback and the
// voice room. All calls come on the main thread.
#pragma once

#include <string>
#include <vector>

namespace orva::app {

class AudioDelegate {
public:
    virtual ~AudioDelegate() = default;
    virtual void recordBegined() = 0;
    virtual void audioPlaying(double position, double time) = 0;
    virtual void recordingWithResidualTime(double secondsLeft, bool countdown) = 0;
    virtual void recordingUpdateVoice(double level) = 0;
    virtual void recordFinshed(const std::string& fileId, const std::string& text) = 0;
    virtual void recordError() = 0;
    virtual void audioPlayBegined(bool success, double seconds) = 0;
    virtual void audioPlayFinished() = 0;
    virtual void onEnterRoom(int result) = 0;
    virtual void onExitRoom(int result) = 0;
    virtual void onGMEEnableMic(int result, bool isEnabled) = 0;
    virtual void onGMEEnableSpeaker(int result, bool isEnabled) = 0;
    virtual void onGMEBanUserVoice(int result, const std::string& openId) = 0;
    // users: null when the event carried no member list.
    virtual void onGMEUserUpdate(int eventId, const std::vector<std::string>* users) = 0;
};

} // namespace orva::app
