// LocalVoiceKit: a voice kit without a voice service behind it, for the Linux host and for
// tests, which script it. Requests succeed unless the test sets a result for the call (the
// immediate answer) or for the event (the outcome reported later). Events are queued and
// handed to the delegate only inside Poll(), those queued while a poll delivers in the next
// one. Recording writes a small voice file when stopped; an upload keeps the file's bytes
// under a new file id, so a download of that id writes them back; speech to text answers
// with the text the test set; playback ends at the next poll. Sound effects go to the effect
// player the host gives it (the engine's), if any. Main thread only.
#pragma once

#include "host/VoiceKit.h"

#include <deque>
#include <functional>
#include <map>
#include <utility>

namespace orva::host {

class LocalVoiceKit final : public VoiceKit {
public:
    // The immediate result of a call by its name ("EnterRoom", "EnableMic", "StartRecording"...).
    void setResult(const std::string& call, int result) { m_mapResults[call] = result; }
    // The "result" of later events of that type.
    void setEventResult(int eventType, int result) { m_mapEventResults[eventType] = result; }
    void setRecognisedText(std::string text) { m_strText = std::move(text); }
    void setMicLevel(int level) { m_nMicLevel = level; }
    void setVoiceFileDuration(int milliseconds) { m_nDurationMs = milliseconds; }
    // An event as the kit's service would send it (member changes, say).
    void queueEvent(int eventType, nlohmann::json data);
    using EffectPlayer = std::function<void(int soundId, const std::string& filePath, bool loop)>;
    void setEffectPlayer(EffectPlayer player) { m_fEffectPlayer = std::move(player); }

    // Every call with its plain arguments, in order ("EnterRoom r1 1 3": room, type, ticket
    // length); tickets themselves are kept apart.
    const std::vector<std::string>& calls() const { return m_vCalls; }
    size_t count(const std::string& call) const;
    const std::vector<uint8_t>& lastRoomTicket() const { return m_vRoomTicket; }
    const std::vector<uint8_t>& pttTicket() const { return m_vPttTicket; }
    size_t pendingEvents() const { return m_qEvents.size(); }
    uint64_t polls() const { return m_nPolls; }
    bool isRecording() const { return !m_strRecording.empty(); }
    bool insidePoll() const { return m_bInsidePoll; }
    int maxMessageLength() const { return m_nMaxMessageMs; }

    // VoiceKit
    void setTMGDelegate(VoiceKitDelegate* delegate) override { m_pDelegate = delegate; }
    void Poll() override;
    int InitEngine(const std::string& appId, const std::string& openId) override;
    void Uninit() override;
    std::vector<uint8_t> GenAuthBuffer(uint64_t appId, const std::string& roomId, const std::string& openId,
                                       const std::string& key) override;
    int SetDefaultAudienceAudioCategory(int category) override;
    int EnterRoom(const std::string& roomId, int roomType, const std::vector<uint8_t>& authBuffer) override;
    int ExitRoom() override;
    int EnableMic(bool enable) override;
    int EnableSpeaker(bool enable) override;
    int GetMicState() override { return m_bMic ? 1 : 0; }
    int GetSpeakerState() override { return m_bSpeaker ? 1 : 0; }
    int AddAudioBlackList(const std::string& openId) override;
    int RemoveAudioBlackList(const std::string& openId) override;
    int PlayEffect(int soundId, const std::string& filePath, bool loop) override;
    int ApplyPTTAuthbuffer(const std::vector<uint8_t>& authBuffer) override;
    int SetMicVolume(int volume) override;
    int SetSpeakerVolume(int volume) override;
    int SetMaxMessageLength(int milliseconds) override;
    int StartRecording(const std::string& filePath) override;
    int StopRecording() override;
    int CancelRecording() override;
    int UploadRecordedFile(const std::string& filePath) override;
    int SpeechToText(const std::string& fileId) override;
    int DownloadRecordedFile(const std::string& fileId, const std::string& filePath) override;
    int PlayRecordedFile(const std::string& filePath) override;
    int GetVoiceFileDuration(const std::string& filePath) override;
    int GetMicLevel() override { return m_nMicLevel; }
    int GetMicVolume() override { return m_nPttMicVolume; }

private:
    int result(const std::string& call) const;
    int eventResult(int eventType) const;
    void queue(int eventType, nlohmann::json data);

    VoiceKitDelegate* m_pDelegate = nullptr;
    std::map<std::string, int> m_mapResults;
    std::map<int, int> m_mapEventResults;
    std::deque<std::pair<int, nlohmann::json>> m_qEvents;
    std::vector<std::string> m_vCalls;
    EffectPlayer m_fEffectPlayer;
    std::vector<uint8_t> m_vRoomTicket;
    std::vector<uint8_t> m_vPttTicket;
    std::map<std::string, std::string> m_mapUploaded; // file id -> bytes
    std::string m_strRecording;
    std::string m_strText;
    bool m_bMic = false;
    bool m_bSpeaker = false;
    bool m_bInsidePoll = false;
    int m_nMicLevel = 50;
    int m_nPttMicVolume = 100;
    int m_nDurationMs = 3000;
    int m_nMaxMessageMs = 60000;
    uint64_t m_nPolls = 0;
    uint64_t m_nNextFile = 1;
};

} // namespace orva::host
