// VoiceKit: the voice-chat kit as the app's voice service uses it: the kit's context (init,
// rooms, the poll), its room-audio controller (microphone, speaker, the members not heard),
// its effect player and its voice-message controller (record, upload, speech to text,
// download, play). The kit's controllers are one interface here. Main thread only. Results
// of asynchronous requests come as events, and only from inside Poll(): the app polls the
// kit on its main loop.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace orva::host {

// Kit events by type; the data keys are "result" (0 = success), "file_path", "file_id",
// "text", "event_id" and "user_list".
enum VoiceKitEvent : int {
    kVoiceEventEnterRoom = 1,
    kVoiceEventExitRoom = 2,
    kVoiceEventRoomMembers = 4,
    kVoiceEventRecordComplete = 5001,
    kVoiceEventUploadComplete = 5002,
    kVoiceEventDownloadComplete = 5003,
    kVoiceEventPlayComplete = 5004,
    kVoiceEventSpeechToTextComplete = 5005,
};

class VoiceKitDelegate {
public:
    virtual ~VoiceKitDelegate() = default;
    virtual void OnEvent(int eventType, const nlohmann::json& data) = 0;
};

class VoiceKit {
public:
    virtual ~VoiceKit() = default;

    // Context.
    virtual void setTMGDelegate(VoiceKitDelegate* delegate) = 0;
    virtual void Poll() = 0;
    virtual int InitEngine(const std::string& appId, const std::string& openId) = 0;
    virtual void Uninit() = 0;
    // The kit's ticket for an app, room (empty: voice messages) and user, signed with the key.
    virtual std::vector<uint8_t> GenAuthBuffer(uint64_t appId, const std::string& roomId,
                                               const std::string& openId, const std::string& key) = 0;
    virtual int SetDefaultAudienceAudioCategory(int category) = 0;
    // 0: accepted, the outcome follows as an event; anything else is final.
    virtual int EnterRoom(const std::string& roomId, int roomType,
                          const std::vector<uint8_t>& authBuffer) = 0;
    virtual int ExitRoom() = 0;

    // Room audio.
    virtual int EnableMic(bool enable) = 0;
    virtual int EnableSpeaker(bool enable) = 0;
    virtual int GetMicState() = 0;
    virtual int GetSpeakerState() = 0;
    virtual int AddAudioBlackList(const std::string& openId) = 0;
    virtual int RemoveAudioBlackList(const std::string& openId) = 0;

    // Effects.
    virtual int PlayEffect(int soundId, const std::string& filePath, bool loop) = 0;

    // Voice messages.
    virtual int ApplyPTTAuthbuffer(const std::vector<uint8_t>& authBuffer) = 0;
    virtual int SetMicVolume(int volume) = 0;
    virtual int SetSpeakerVolume(int volume) = 0;
    virtual int SetMaxMessageLength(int milliseconds) = 0;
    virtual int StartRecording(const std::string& filePath) = 0;
    virtual int StopRecording() = 0;
    virtual int CancelRecording() = 0;
    virtual int UploadRecordedFile(const std::string& filePath) = 0;
    virtual int SpeechToText(const std::string& fileId) = 0;
    virtual int DownloadRecordedFile(const std::string& fileId, const std::string& filePath) = 0;
    virtual int PlayRecordedFile(const std::string& filePath) = 0;
    // Milliseconds.
    virtual int GetVoiceFileDuration(const std::string& filePath) = 0;
    virtual int GetMicLevel() = 0;
    virtual int GetMicVolume() = 0;
};

} // namespace orva::host
