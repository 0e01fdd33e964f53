/*
 * Requests are appended to a text log, then given an immediate return value and, where the work
 * finishes later, a queued event carrying the outcome. The two are scripted separately: result()
 * supplies the return value of some calls, eventResult() the outcome inside the event, and both
 * default to 0, success. Events wait in m_qEvents until Poll() hands them to the delegate, so no
 * request reports its outcome from within itself. Voice messages pass through real files:
 * StopRecording() writes one, UploadRecordedFile() keeps its bytes in memory, and
 * DownloadRecordedFile() writes them to the path asked for.
 */
#include "host/LocalVoiceKit.h"

#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

namespace orva::host {

namespace {

// The general failure of the kit's voice-message service (a file it cannot find, say).
constexpr int kFileFailure = 8193;

bool writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    return bool(out);
}

// An empty file gives an empty string, so a caller can tell it from one that cannot be opened.
std::optional<std::string> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

int LocalVoiceKit::result(const std::string& call) const {
    auto it = m_mapResults.find(call);
    return it == m_mapResults.end() ? 0 : it->second;
}

int LocalVoiceKit::eventResult(int eventType) const {
    auto it = m_mapEventResults.find(eventType);
    return it == m_mapEventResults.end() ? 0 : it->second;
}

// The space after the name keeps a call from matching a longer name that begins with the same
// letters. Arguments may be included: "EnableMic" counts both "EnableMic 1" and "EnableMic 0",
// while "EnableMic 1" counts only the switching on.
size_t LocalVoiceKit::count(const std::string& call) const {
    size_t n = 0;
    for (const std::string& c : m_vCalls)
        if (c == call || c.rfind(call + " ", 0) == 0) ++n;
    return n;
}

void LocalVoiceKit::queue(int eventType, nlohmann::json data) {
    m_qEvents.emplace_back(eventType, std::move(data));
}

void LocalVoiceKit::queueEvent(int eventType, nlohmann::json data) {
    queue(eventType, std::move(data));
}

void LocalVoiceKit::Poll() {
    ++m_nPolls;
    // What the handlers ask for now comes with the next poll.
    std::deque<std::pair<int, nlohmann::json>> due;
    due.swap(m_qEvents);
    m_bInsidePoll = true;
    // Events delivered while no delegate is set are dropped. The delegate is read again for each
    // event, so a handler may clear or replace it midway.
    for (auto& [type, data] : due)
        if (m_pDelegate) m_pDelegate->OnEvent(type, data);
    m_bInsidePoll = false;
}

int LocalVoiceKit::InitEngine(const std::string& appId, const std::string&) {
    // Only the length of the app id enters the log; the user id is ignored.
    m_vCalls.push_back("InitEngine " + std::to_string(appId.size()));
    return 0;
}

void LocalVoiceKit::Uninit() {
    m_vCalls.push_back("Uninit");
}

std::vector<uint8_t> LocalVoiceKit::GenAuthBuffer(uint64_t appId, const std::string& roomId,
                                                  const std::string& openId, const std::string& key) {
    m_vCalls.push_back("GenAuthBuffer");
    // FNV-1a over the parts: stable, and different for every app, room, user and key.
    std::vector<uint8_t> ticket;
    uint64_t h = 1469598103934665603ull;
    // The newline keeps neighbouring parts apart: room "ab" with user "c" gives a different text
    // from room "a" with user "bc".
    const std::string parts = std::to_string(appId) + '\n' + roomId + '\n' + openId + '\n' + key;
    // Each round appends the eight bytes of h, lowest first, and the second goes on from the first
    // one's hash, which makes a ticket of 16 bytes.
    for (int round = 0; round < 2; ++round) {
        for (unsigned char c : parts) {
            h ^= c;
            h *= 1099511628211ull;
        }
        for (int i = 0; i < 8; ++i)
            ticket.push_back(uint8_t(h >> (8 * i)));
    }
    return ticket;
}

int LocalVoiceKit::SetDefaultAudienceAudioCategory(int category) {
    m_vCalls.push_back("SetDefaultAudienceAudioCategory " + std::to_string(category));
    return 0;
}

int LocalVoiceKit::EnterRoom(const std::string& roomId, int roomType,
                             const std::vector<uint8_t>& authBuffer) {
    m_vCalls.push_back("EnterRoom " + roomId + " " + std::to_string(roomType) + " " +
                       std::to_string(authBuffer.size()));
    // Kept even when the call is scripted to fail, so the ticket of a refused entry can still be
    // inspected.
    m_vRoomTicket = authBuffer;
    const int r = result("EnterRoom");
    // A refused call queues no event. An accepted one can still fail later: with 5 set for this
    // event, the call returns 0 and the event carries result 5.
    if (r == 0) queue(kVoiceEventEnterRoom, {{"result", eventResult(kVoiceEventEnterRoom)}});
    return r;
}

int LocalVoiceKit::ExitRoom() {
    m_vCalls.push_back("ExitRoom");
    const int r = result("ExitRoom");
    if (r == 0) {
        // Both go off as soon as the call is accepted, before the event is delivered and whatever
        // result it carries.
        m_bMic = m_bSpeaker = false;
        queue(kVoiceEventExitRoom, {{"result", eventResult(kVoiceEventExitRoom)}});
    }
    return r;
}

int LocalVoiceKit::EnableMic(bool enable) {
    m_vCalls.push_back(std::string("EnableMic ") + (enable ? "1" : "0"));
    const int r = result("EnableMic");
    if (r == 0) m_bMic = enable;
    return r;
}

int LocalVoiceKit::EnableSpeaker(bool enable) {
    m_vCalls.push_back(std::string("EnableSpeaker ") + (enable ? "1" : "0"));
    const int r = result("EnableSpeaker");
    if (r == 0) m_bSpeaker = enable;
    return r;
}

int LocalVoiceKit::AddAudioBlackList(const std::string& openId) {
    m_vCalls.push_back("AddAudioBlackList " + openId);
    return result("AddAudioBlackList");
}

int LocalVoiceKit::RemoveAudioBlackList(const std::string& openId) {
    m_vCalls.push_back("RemoveAudioBlackList " + openId);
    return result("RemoveAudioBlackList");
}

int LocalVoiceKit::PlayEffect(int soundId, const std::string& filePath, bool loop) {
    m_vCalls.push_back("PlayEffect " + std::to_string(soundId) + " " + filePath + (loop ? " 1" : " 0"));
    if (m_fEffectPlayer) m_fEffectPlayer(soundId, filePath, loop);
    return 0;
}

int LocalVoiceKit::ApplyPTTAuthbuffer(const std::vector<uint8_t>& authBuffer) {
    m_vCalls.push_back("ApplyPTTAuthbuffer " + std::to_string(authBuffer.size()));
    m_vPttTicket = authBuffer;
    return 0;
}

int LocalVoiceKit::SetMicVolume(int volume) {
    m_vCalls.push_back("SetMicVolume " + std::to_string(volume));
    m_nPttMicVolume = volume;
    return 0;
}

int LocalVoiceKit::SetSpeakerVolume(int volume) {
    m_vCalls.push_back("SetSpeakerVolume " + std::to_string(volume));
    return 0;
}

int LocalVoiceKit::SetMaxMessageLength(int milliseconds) {
    m_vCalls.push_back("SetMaxMessageLength " + std::to_string(milliseconds));
    m_nMaxMessageMs = milliseconds;
    return 0;
}

int LocalVoiceKit::StartRecording(const std::string& filePath) {
    m_vCalls.push_back("StartRecording " + filePath);
    const int r = result("StartRecording");
    // Only the path is remembered here; the file is written by StopRecording(). A refused start
    // leaves an earlier recording in progress.
    if (r == 0) m_strRecording = filePath;
    return r;
}

int LocalVoiceKit::StopRecording() {
    m_vCalls.push_back("StopRecording");
    // With no recording in progress the call itself fails and no event follows. Past this point
    // failures show only in the event, and the call returns 0.
    if (m_strRecording.empty()) return kFileFailure;
    const std::string path = m_strRecording;
    m_strRecording.clear();
    int outcome = eventResult(kVoiceEventRecordComplete);
    // A scripted failure leaves the file unwritten. The path is part of the content, so recordings
    // made to different paths differ in their bytes.
    if (outcome == 0 && !writeFile(path, "#!AMR\nvoice " + path)) outcome = kFileFailure;
    queue(kVoiceEventRecordComplete, {{"result", outcome}, {"file_path", path}});
    return 0;
}

int LocalVoiceKit::CancelRecording() {
    m_vCalls.push_back("CancelRecording");
    // Forgetting the path is enough, since nothing has been written yet; no event is queued.
    m_strRecording.clear();
    return 0;
}

int LocalVoiceKit::UploadRecordedFile(const std::string& filePath) {
    m_vCalls.push_back("UploadRecordedFile " + filePath);
    int outcome = eventResult(kVoiceEventUploadComplete);
    std::string fileId;
    if (outcome == 0) {
        if (std::optional<std::string> bytes = readFile(filePath)) {
            // Only a successful upload uses up a number: the first id is "local-ptt-1", and a
            // failed upload reports an empty file_id.
            fileId = "local-ptt-" + std::to_string(m_nNextFile++);
            m_mapUploaded[fileId] = *bytes;
        } else {
            outcome = kFileFailure;
        }
    }
    queue(kVoiceEventUploadComplete, {{"result", outcome}, {"file_path", filePath}, {"file_id", fileId}});
    return 0;
}

int LocalVoiceKit::SpeechToText(const std::string& fileId) {
    m_vCalls.push_back("SpeechToText " + fileId);
    const int outcome = eventResult(kVoiceEventSpeechToTextComplete);
    // The id is not looked up among the uploads, so an unknown one gets the set text too.
    queue(kVoiceEventSpeechToTextComplete,
          {{"result", outcome}, {"file_id", fileId}, {"text", outcome == 0 ? m_strText : std::string()}});
    return 0;
}

int LocalVoiceKit::DownloadRecordedFile(const std::string& fileId, const std::string& filePath) {
    m_vCalls.push_back("DownloadRecordedFile " + fileId + " " + filePath);
    int outcome = eventResult(kVoiceEventDownloadComplete);
    auto it = m_mapUploaded.find(fileId);
    // The order of the tests matters: a scripted failure writes no file, and an unknown id is
    // caught before it->second is read.
    if (outcome == 0 && (it == m_mapUploaded.end() || !writeFile(filePath, it->second)))
        outcome = kFileFailure;
    queue(kVoiceEventDownloadComplete, {{"result", outcome}, {"file_path", filePath}, {"file_id", fileId}});
    return 0;
}

int LocalVoiceKit::PlayRecordedFile(const std::string& filePath) {
    m_vCalls.push_back("PlayRecordedFile " + filePath);
    // The file is not opened, so playing a missing one also reports the scripted result.
    queue(kVoiceEventPlayComplete,
          {{"result", eventResult(kVoiceEventPlayComplete)}, {"file_path", filePath}});
    return 0;
}

int LocalVoiceKit::GetVoiceFileDuration(const std::string&) {
    return m_nDurationMs;
}

} // namespace orva::host
