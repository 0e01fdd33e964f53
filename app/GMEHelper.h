// GMEHelper: the voice service over the voice kit: voice rooms (enter, leave, microphone,
// speaker, members not heard, member updates), voice messages (record with a length limit,
// a level meter and a countdown, upload, speech to text, download and play back) and short
// sound effects. It is the kit's event delegate and reports every outcome to its own
// delegate (the bridge). The kit's events arrive only inside the 1/30 s poll on the main
// loop, which the app pauses while it is inactive. Main thread only.
//
// The voice app id and authentication key are settings of the application (the package's
// settings.ini), never logged.
#pragma once

#include "app/AppServices.h"
#include "host/RunLoop.h"
#include "host/VoiceKit.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace orva::app {

struct VoiceSettings {
    std::string appId;   // a decimal number
    std::string authKey; // hexadecimal digits
    // "voiceAppId" and "voiceAuthKey" of the ini file; empty when missing.
    static VoiceSettings fromIniFile(const std::string& path);
};

// A repeating timer on the main loop that starts paused. Resuming fires it at once and then
// every interval; pausing stops the firings; invalidating ends it for good.
class AudioTimer {
public:
    AudioTimer(std::chrono::milliseconds interval, std::function<void()> task);
    ~AudioTimer();
    void resume();
    void pause();
    void invalidate();
    bool isValid() const { return m_bValid; }

private:
    host::RunLoop* m_pLoop;
    std::chrono::milliseconds m_interval;
    std::function<void()> m_fTask;
    host::RunLoop::TimerId m_nTimer = 0;
    bool m_bValid = true;
    // The firing posted by resume() runs only while this generation is current.
    std::shared_ptr<uint64_t> m_pGeneration = std::make_shared<uint64_t>(0);
};

std::shared_ptr<AudioTimer> createAudioTimer(std::chrono::milliseconds interval, std::function<void()> task);
void resumeAudioTimer(const std::shared_ptr<AudioTimer>& timer);
void pauseAudioTimer(const std::shared_ptr<AudioTimer>& timer);
void stopAudioTimer(const std::shared_ptr<AudioTimer>& timer);

// Polls the kit every 1/30 s on the main loop unless paused; the timer keeps running while
// paused.
class EnginePollHelper {
public:
    explicit EnginePollHelper(host::VoiceKit& kit) : m_kit(kit) {}
    ~EnginePollHelper() { stopTimer(); }
    void startTimer();
    void doPoll();
    void stopTimer();
    void setPaused(bool paused) { m_bPaused = paused; }
    bool isPaused() const { return m_bPaused; }

private:
    host::VoiceKit& m_kit;
    host::RunLoop* m_pLoop = nullptr;
    host::RunLoop::TimerId m_nPollTimer = 0;
    bool m_bPaused = false;
};

class AudioFile {
public:
    // A new voice-message path "<Caches>/records/<local time YYYYMMddHHmmss>.ptt" (the
    // folder made when missing); a second path within the same second, or one whose file
    // exists, gets "-1", "-2"... before ".ptt".
    static std::string MakeAudioFilePath();
    // The records folder.
    static std::string recordsFolder();
};

// Plays a sound effect file (a package Ogg) with the engine's effect player, on the JS thread:
// the local voice kit's way to be heard, where the voice service's kit has its own player.
void playEffectWithEngine(const std::string& filePath);

class GMEHelper final : public VoiceService, public host::VoiceKitDelegate {
public:
    // Returned by startRecord when the microphone may not be used.
    static constexpr int kErrorNoPermission = 7009;

    GMEHelper(host::VoiceKit& kit, VoiceSettings settings);
    ~GMEHelper() override;
    GMEHelper(const GMEHelper&) = delete;
    GMEHelper& operator=(const GMEHelper&) = delete;

    // VoiceService
    void setDelegate(AudioDelegate* delegate) override { m_pDelegate = delegate; }
    void createEnginePoll() override;
    void pauseEnginePoll() override;
    void resumeEnginePoll() override;
    void initWithOpenId(const std::string& openId) override;
    void uninit() override;
    void enterRoom(const std::string& roomId, const std::string& authBufferHex) override;
    void exitRoom() override;
    void enableMic(bool enable) override;
    void enableSpeaker(bool enable) override;
    void banUserVoice(const std::string& openId, bool ban) override;
    int startRecord(double maxSeconds) override;
    void stopRecord(bool cancel) override;
    void playRecord(const std::string& fileId) override;
    double recorderDurationOnRecording() override { return m_dTimecountTime; }
    void playEffect(int effectId, const std::string& soundPath) override;

    // host::VoiceKitDelegate
    void OnEvent(int eventType, const nlohmann::json& data) override;

    double totalTime() const { return m_dTotalTime; }
    bool isRecordingTimed() const { return m_pVoiceTimer || m_pTimecountTimer; }
    const std::string& openId() const { return m_strOpenId; }

private:
    enum class PermissionUse { VoiceMessage, VoiceChat };
    bool checkMicPermission(PermissionUse use);
    void showPermissionPrompt(PermissionUse use);
    void onPermissionAnswer(PermissionUse use, bool granted);
    void onEnableMic(int result);
    void onEventEnterRoom(int result);
    void onEventExitRoom(int result);
    void onEventRoomUserUpdate(const nlohmann::json& data);
    void onEventRecordComplete(int result, const nlohmann::json& data);
    void onEventUploadComplete(int result, const nlohmann::json& data);
    void onEventDownloadComplete(int result, const nlohmann::json& data);
    void onEventPlayComplete(const nlohmann::json& data);
    void onEventSpeech2TextComplete(const nlohmann::json& data);
    void detectionVoice();
    void detectionTime();
    // Runs the task with this object on the main loop later, if it still exists then.
    std::function<void()> weakTask(std::function<void(GMEHelper&)> task);

    host::VoiceKit& m_kit;
    VoiceSettings m_settings;
    AudioDelegate* m_pDelegate = nullptr;
    std::unique_ptr<EnginePollHelper> m_pPoll;
    std::shared_ptr<AudioTimer> m_pVoiceTimer;
    std::shared_ptr<AudioTimer> m_pTimecountTimer;
    double m_dTimecountTime = 0;
    double m_dTotalTime = 0;
    std::string m_strOpenId;
    std::shared_ptr<GMEHelper*> m_pSelf = std::make_shared<GMEHelper*>(this);
};

} // namespace orva::app
