/*
 * Connects the voice kit to the app's delegate for rooms, microphone, speaker and recorded
 * messages. createEnginePoll registers this object with the kit and starts the timer that drives
 * Poll(); results then arrive in OnEvent, which sends each to its handler. A recorded message goes
 * through upload, deletion of the local file and speech-to-text before the delegate gets it, while
 * playback goes through download, play and deletion. Timer tasks and permission answers reach this
 * object through m_pSelf, so they do nothing once it is destroyed.
 */
#include "app/GMEHelper.h"

#include "app/Utils.h"
#include "core/JCLog.h"
#include "core/JCScriptRuntime.h"
#include "host/MicrophonePermission.h"
#include "host/Platform.h"
#include "media/JCAudioManager.h"
#include "platform/ios/CToObjectCIOS.h"
#include "resource/JCIniFile.h"

#include <boost/filesystem.hpp>

#include <climits>
#include <cmath>
#include <ctime>

namespace orva::app {

namespace fs = boost::filesystem;
using nlohmann::json;

namespace {

// Missing, non-numeric, non-finite and out-of-range values all give 0; the range test comes first
// because converting such a double to int is undefined. An event without "result" therefore reads
// as a success.
int intAt(const json& data, const char* key) {
    auto it = data.find(key);
    if (it == data.end() || !it->is_number()) return 0;
    const double v = it->get<double>();
    return std::isfinite(v) && v >= INT_MIN && v <= INT_MAX ? int(v) : 0;
}

std::string stringAt(const json& data, const char* key) {
    auto it = data.find(key);
    return it != data.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Deletes a voice-message file the kit names, only inside the records folder.
void removeRecordFile(const std::string& path) {
    if (path.empty()) return;
    boost::system::error_code ec;
    const fs::path file(path);
    // The status is that of the path itself, so a link is not a regular file and is left alone.
    if (!fs::is_regular_file(fs::symlink_status(file, ec))) return;
    // Both folders are made canonical so that links and ".." cannot hide a difference:
    // "records/../a.ptt" has the cache folder as its parent and is kept. Only files directly in
    // the records folder match; those in a subfolder do not.
    const fs::path folder = fs::canonical(AudioFile::recordsFolder(), ec);
    if (ec) return;
    const fs::path parent = fs::canonical(file.parent_path(), ec);
    if (ec || parent != folder) {
        logInfo("!!! voice file outside the records folder not deleted");
        return;
    }
    fs::remove(file, ec);
}

} // namespace

// --- Settings ---------------------------------------------------------------------------------

VoiceSettings VoiceSettings::fromIniFile(const std::string& path) {
    // A missing file or key leaves the field at its default, which initWithOpenId reports if it is
    // empty.
    VoiceSettings settings;
    auto ini = JCIniFile::loadFile(path.c_str());
    if (!ini) return settings;
    if (const char* id = ini->getValue("voiceAppId")) settings.appId = id;
    if (const char* key = ini->getValue("voiceAuthKey")) settings.authKey = key;
    return settings;
}

// --- Timers -----------------------------------------------------------------------------------

AudioTimer::AudioTimer(std::chrono::milliseconds interval, std::function<void()> task)
    : m_pLoop(host::platform().mainLoop), m_interval(interval), m_fTask(std::move(task)) {}

AudioTimer::~AudioTimer() {
    invalidate();
}

void AudioTimer::resume() {
    if (!m_bValid || !m_pLoop) return;
    // Cancels an earlier run first, so resuming twice does not leave two repeating timers.
    pause();
    // At once, then every interval.
    std::weak_ptr<uint64_t> generation = m_pGeneration;
    // Each run compares this number with the live counter. pause() raises the counter, so a run
    // already queued on the loop does nothing, and once the timer is destroyed lock() fails.
    const uint64_t current = *m_pGeneration;
    // The closures hold copies instead of `this`, because detectionTime can reach stopRecord,
    // which releases the timer during its own run.
    std::function<void()> task = m_fTask;
    m_pLoop->post([generation, current, task] {
        auto g = generation.lock();
        if (g && *g == current) task();
    });
    m_nTimer = m_pLoop->addRepeatingTimer(m_interval, [generation, current, task] {
        auto g = generation.lock();
        if (g && *g == current) task();
    });
}

void AudioTimer::pause() {
    ++*m_pGeneration;
    if (m_nTimer && m_pLoop) m_pLoop->cancelTimer(m_nTimer);
    m_nTimer = 0;
}

// Final, unlike pause(): resume() does nothing from here on.
void AudioTimer::invalidate() {
    pause();
    m_bValid = false;
}

std::shared_ptr<AudioTimer> createAudioTimer(std::chrono::milliseconds interval, std::function<void()> task) {
    return std::make_shared<AudioTimer>(interval, std::move(task));
}

void resumeAudioTimer(const std::shared_ptr<AudioTimer>& timer) {
    if (timer) timer->resume();
}

void pauseAudioTimer(const std::shared_ptr<AudioTimer>& timer) {
    if (timer) timer->pause();
}

void stopAudioTimer(const std::shared_ptr<AudioTimer>& timer) {
    if (timer && timer->isValid()) timer->invalidate();
}

// --- Poll -------------------------------------------------------------------------------------

void EnginePollHelper::startTimer() {
    stopTimer();
    m_pLoop = host::platform().mainLoop;
    if (!m_pLoop) return;
    // 1000000 / 30 is 33333 microseconds, about 30 polls a second. The closure holds a bare
    // `this`, so the timer must be cancelled before this object goes.
    m_nPollTimer = m_pLoop->addRepeatingTimer(std::chrono::microseconds(1000000 / 30), [this] { doPoll(); });
}

// Pausing leaves the timer running and only skips the kit, so resuming takes effect at the next
// tick.
void EnginePollHelper::doPoll() {
    if (!m_bPaused) m_kit.Poll();
}

void EnginePollHelper::stopTimer() {
    if (m_pLoop && m_nPollTimer) m_pLoop->cancelTimer(m_nPollTimer);
    m_nPollTimer = 0;
    m_pLoop = nullptr;
}

// --- Voice-message files ------------------------------------------------------------------------

std::string AudioFile::recordsFolder() {
    return host::platform().cachesPath + "/records";
}

std::string AudioFile::MakeAudioFilePath() {
    const std::string folder = recordsFolder();
    boost::system::error_code ec;
    fs::create_directories(folder, ec);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    // %G: the week-based year, as the name's pattern asks.
    std::strftime(stamp, sizeof stamp, "%G%m%d%H%M%S", &local);
    // Two messages within one second must not share a file.
    static std::string s_lastStamp;
    static unsigned s_nextSuffix = 0;
    if (s_lastStamp != stamp) {
        s_lastStamp = stamp;
        s_nextSuffix = 0;
    }
    for (;;) {
        // The first file of a second has no suffix and the next ones get "-1", "-2" and so on.
        // Names already on disk, for example from an earlier run, are skipped. The path is only
        // chosen here; the file is not created.
        const unsigned suffix = s_nextSuffix++;
        const std::string name = std::string(stamp) + (suffix ? "-" + std::to_string(suffix) : "") + ".ptt";
        const std::string path = folder + "/" + name;
        if (!fs::exists(fs::symlink_status(path, ec))) return path;
    }
}

// --- GMEHelper ----------------------------------------------------------------------------------

GMEHelper::GMEHelper(host::VoiceKit& kit, VoiceSettings settings)
    : m_kit(kit), m_settings(std::move(settings)) {}

// m_pSelf is emptied before anything else so that tasks still queued find null, and the kit is
// detached before the members go away.
GMEHelper::~GMEHelper() {
    *m_pSelf = nullptr;
    m_kit.setTMGDelegate(nullptr);
    stopAudioTimer(m_pVoiceTimer);
    stopAudioTimer(m_pTimecountTimer);
}

std::function<void()> GMEHelper::weakTask(std::function<void(GMEHelper&)> task) {
    // Both tests below are needed: lock() can still succeed while another task holds the pointer,
    // and then the null written by the destructor is what stops the call.
    std::weak_ptr<GMEHelper*> self = m_pSelf;
    return [self, task = std::move(task)] {
        auto alive = self.lock();
        if (alive && *alive) task(**alive);
    };
}

void GMEHelper::createEnginePoll() {
    // The delegate is set on every call, the poll timer only on the first.
    m_kit.setTMGDelegate(this);
    if (m_pPoll) return; // once
    m_pPoll = std::make_unique<EnginePollHelper>(m_kit);
    m_pPoll->startTimer();
}

void GMEHelper::pauseEnginePoll() {
    if (m_pPoll) m_pPoll->setPaused(true);
}

void GMEHelper::resumeEnginePoll() {
    if (m_pPoll) m_pPoll->setPaused(false);
}

void GMEHelper::initWithOpenId(const std::string& openId) {
    m_strOpenId = openId;
    // Missing settings are only logged; the calls below still go to the kit.
    if (m_settings.appId.empty() || m_settings.authKey.empty())
        logInfo("!!! voice settings missing: the voice kit will refuse this app");
    m_kit.InitEngine(m_settings.appId, openId);
    // An id that does not begin with a number becomes 0.
    const uint64_t appId = std::strtoull(m_settings.appId.c_str(), nullptr, 10);
    m_kit.ApplyPTTAuthbuffer(m_kit.GenAuthBuffer(appId, std::string(), openId, m_settings.authKey));
    m_kit.SetDefaultAudienceAudioCategory(1);
    m_kit.SetMicVolume(200);
    m_kit.SetSpeakerVolume(200);
}

void GMEHelper::uninit() {
    m_kit.Uninit();
}

// --- Rooms --------------------------------------------------------------------------------------

void GMEHelper::enterRoom(const std::string& roomId, const std::string& authBufferHex) {
    // Text that is not valid hex gives an empty ticket, and the kit is left to judge it.
    const std::vector<uint8_t> ticket =
        Utils::convertHexStrToData(authBufferHex).value_or(std::vector<uint8_t>());
    const int result = m_kit.EnterRoom(roomId, 1, ticket);
    // An immediate failure takes the same route as the kit's event, so the delegate hears of both
    // in one place.
    if (result != 0) onEventEnterRoom(result);
}

void GMEHelper::exitRoom() {
    const int result = m_kit.ExitRoom();
    if (result != 0) onEventExitRoom(result);
}

void GMEHelper::enableMic(bool enable) {
    // Only switching on needs the permission. If the user has yet to be asked, this call ends here
    // and onPermissionAnswer calls enableMic again once access is granted.
    if (enable && !checkMicPermission(PermissionUse::VoiceChat)) return;
    const int result = m_kit.EnableMic(enable);
    onEnableMic(result);
    if (result != 0) logInfo(">>> enableMic failed: %d", result);
}

void GMEHelper::onEnableMic(int result) {
    // The state is read back from the kit and not taken from the request, so after a failure the
    // delegate still learns how the microphone really stands.
    const int state = m_kit.GetMicState();
    logInfo(">>> on enable mic state: %d", state);
    if (m_pDelegate) m_pDelegate->onGMEEnableMic(result, state != 0);
}

void GMEHelper::enableSpeaker(bool enable) {
    const int result = m_kit.EnableSpeaker(enable);
    if (m_pDelegate) m_pDelegate->onGMEEnableSpeaker(result, m_kit.GetSpeakerState() != 0);
    if (result != 0) logInfo(">>> enableSpeaker failed: %d", result);
}

void GMEHelper::banUserVoice(const std::string& openId, bool ban) {
    const int result = ban ? m_kit.AddAudioBlackList(openId) : m_kit.RemoveAudioBlackList(openId);
    if (m_pDelegate) m_pDelegate->onGMEBanUserVoice(result, openId);
}

void playEffectWithEngine(const std::string& filePath) {
    JCScriptRuntime* runtime = JCScriptRuntime::s_JSRT;
    if (!runtime || !runtime->m_pPoster) return;
    // The path is captured by value because the task runs later, on the script side. Without a
    // runtime or poster the effect is skipped.
    runtime->m_pPoster->postToJS([filePath] {
        if (!JCAudioManager::getInstance()->playAudio(nullptr, filePath.c_str(), true))
            logInfo("!!! the sound effect could not be played");
    });
}

void GMEHelper::playEffect(int effectId, const std::string& soundPath) {
    m_kit.PlayEffect(effectId, soundPath, false);
}

// --- Permission ---------------------------------------------------------------------------------

bool GMEHelper::checkMicPermission(PermissionUse use) {
    host::MicrophonePermission& permission = host::microphonePermission();
    switch (permission.status()) {
    case host::MicrophonePermission::Status::Authorized:
        return true;
    case host::MicrophonePermission::Status::NotDetermined: {
        // The answer comes on another thread; it is handled on the main loop.
        std::weak_ptr<GMEHelper*> self = m_pSelf;
        permission.requestAccess([self, use](bool granted) {
            CToObjectCIOS::performOnMainThread([self, use, granted] {
                auto alive = self.lock();
                if (alive && *alive) (*alive)->onPermissionAnswer(use, granted);
            });
        });
        return false;
    }
    case host::MicrophonePermission::Status::Restricted:
    case host::MicrophonePermission::Status::Denied:
        // Voice chat is told through the delegate with result 1; for a voice message startRecord
        // returns kErrorNoPermission instead.
        if (use == PermissionUse::VoiceChat) onEnableMic(1);
        showPermissionPrompt(use);
        return false;
    }
    return false;
}

void GMEHelper::onPermissionAnswer(PermissionUse use, bool granted) {
    if (use == PermissionUse::VoiceMessage) {
        // Granted: the user starts the recording again.
        if (!granted) showPermissionPrompt(use);
        return;
    }
    if (granted) {
        // Starts the whole switch-on again, including the permission check, which should now find
        // access granted.
        enableMic(true);
    } else {
        onEnableMic(1);
        showPermissionPrompt(use);
    }
}

void GMEHelper::showPermissionPrompt(PermissionUse use) {
    Utils::gotoAppSettingWithTitle("Permission.Record.Title", use == PermissionUse::VoiceChat
                                                                  ? "Permission.Chat.Content"
                                                                  : "Permission.Record.Content");
}

// --- Voice messages -----------------------------------------------------------------------------

int GMEHelper::startRecord(double maxSeconds) {
    // Comes before any change of state, so a refused start leaves the totals and timers as they
    // were.
    if (!checkMicPermission(PermissionUse::VoiceMessage)) return kErrorNoPermission;
    m_dTotalTime = std::isfinite(maxSeconds) ? maxSeconds : 0;
    // The whole seconds, kept inside what the kit's millisecond count can hold.
    const double whole = std::trunc(m_dTotalTime);
    const int limitMs = whole >= INT_MAX / 1000   ? INT_MAX / 1000 * 1000
                        : whole <= INT_MIN / 1000 ? INT_MIN / 1000 * 1000
                                                  : int(whole) * 1000;
    m_kit.SetMaxMessageLength(limitMs);
    const int result = m_kit.StartRecording(AudioFile::MakeAudioFilePath());
    if (result != 0) {
        m_dTotalTime = 0;
        return result;
    }
    // Timers left from an earlier recording are stopped before they are replaced, or their queued
    // runs would count into the new one.
    stopAudioTimer(m_pVoiceTimer);
    stopAudioTimer(m_pTimecountTimer);
    m_pVoiceTimer = createAudioTimer(std::chrono::milliseconds(100),
                                     weakTask([](GMEHelper& self) { self.detectionVoice(); }));
    resumeAudioTimer(m_pVoiceTimer);
    logInfo("开始检测音量");
    // Must be 0 before the timer starts. Its first run is posted at once, so with a limit of 10
    // the first report says 9 left, and the tenth says 0 and stops the recording.
    m_dTimecountTime = 0;
    m_pTimecountTimer = createAudioTimer(std::chrono::milliseconds(1000),
                                         weakTask([](GMEHelper& self) { self.detectionTime(); }));
    resumeAudioTimer(m_pTimecountTimer);
    logInfo("开始录音倒计时");
    return 0;
}

void GMEHelper::detectionVoice() {
    if (!m_pDelegate) return;
    const double volume = double(m_kit.GetMicVolume());
    // A volume of 0 would make the level infinite, which no reply can carry.
    m_pDelegate->recordingUpdateVoice(volume != 0 ? double(m_kit.GetMicLevel()) / volume : 0.0);
}

void GMEHelper::detectionTime() {
    m_dTimecountTime += 1;
    const double left = m_dTotalTime - m_dTimecountTime;
    // A limit of 0 or less means no countdown: the remaining time is then reported as a negative
    // number, and the recording is not stopped from here.
    const bool countdown = m_dTotalTime > 0;
    if (m_pDelegate) m_pDelegate->recordingWithResidualTime(left, countdown);
    if (left <= 0 && countdown) stopRecord(false);
}

// The kit is called even when no timer is running; the null tests below let this be called
// repeatedly.
void GMEHelper::stopRecord(bool cancel) {
    if (cancel)
        m_kit.CancelRecording();
    else
        m_kit.StopRecording();
    if (m_pVoiceTimer) {
        pauseAudioTimer(m_pVoiceTimer);
        stopAudioTimer(m_pVoiceTimer);
        m_pVoiceTimer.reset();
        logInfo("停止检测音量");
    }
    if (m_pTimecountTimer) {
        // Clearing the total ends the countdown state, so a limit from this recording is not
        // carried over.
        m_dTotalTime = 0;
        pauseAudioTimer(m_pTimecountTimer);
        stopAudioTimer(m_pTimecountTimer);
        m_pTimecountTimer.reset();
        logInfo("停止录音倒计时");
    }
}

// Only starts the download; onEventDownloadComplete plays the file when it has arrived.
void GMEHelper::playRecord(const std::string& fileId) {
    m_kit.DownloadRecordedFile(fileId, AudioFile::MakeAudioFilePath());
}

// --- Kit events ---------------------------------------------------------------------------------

void GMEHelper::OnEvent(int eventType, const json& data) {
    // Anything but an object is replaced by an empty one, so the handlers can look up keys without
    // checking the type again.
    const json& d = data.is_object() ? data : json::object();
    const int result = intAt(d, "result");
    switch (eventType) {
    case host::kVoiceEventEnterRoom:
        onEventEnterRoom(result);
        break;
    case host::kVoiceEventExitRoom:
        onEventExitRoom(result);
        break;
    case host::kVoiceEventRoomMembers:
        onEventRoomUserUpdate(d);
        break;
    case host::kVoiceEventRecordComplete:
        onEventRecordComplete(result, d);
        break;
    case host::kVoiceEventUploadComplete:
        onEventUploadComplete(result, d);
        break;
    case host::kVoiceEventDownloadComplete:
        onEventDownloadComplete(result, d);
        break;
    case host::kVoiceEventPlayComplete:
        onEventPlayComplete(d);
        break;
    case host::kVoiceEventSpeechToTextComplete:
        onEventSpeech2TextComplete(d);
        break;
    default:
        break;
    }
}

void GMEHelper::onEventEnterRoom(int result) {
    if (m_pDelegate) m_pDelegate->onEnterRoom(result);
}

void GMEHelper::onEventExitRoom(int result) {
    if (m_pDelegate) m_pDelegate->onExitRoom(result);
}

void GMEHelper::onEventRoomUserUpdate(const json& data) {
    const int eventId = intAt(data, "event_id");
    std::vector<std::string> users;
    if (auto it = data.find("user_list"); it != data.end() && it->is_array())
        for (const json& u : *it)
            if (u.is_string()) users.push_back(u.get<std::string>());
    // Invalid UTF-8 in the data is replaced in the log text, because a plain dump() would throw on
    // it.
    logInfo(">>> OnEventUseUpdate:%lu, data:%s", static_cast<unsigned long>(eventId),
            data.dump(-1, ' ', false, json::error_handler_t::replace).c_str());
    // The list is a local, so the pointer is valid only during the call; a delegate that needs the
    // names later must copy them.
    if (m_pDelegate) m_pDelegate->onGMEUserUpdate(eventId, &users);
}

void GMEHelper::onEventRecordComplete(int result, const json& data) {
    if (result != 0) {
        if (m_pDelegate) m_pDelegate->recordError();
        return;
    }
    // The recording is not reported yet: the delegate hears of it after upload and speech-to-text,
    // or through recordError if a step before that fails.
    m_kit.UploadRecordedFile(stringAt(data, "file_path"));
}

void GMEHelper::onEventUploadComplete(int result, const json& data) {
    if (result != 0) {
        if (m_pDelegate) m_pDelegate->recordError();
        return;
    }
    // The local file goes only after a successful upload, and a failed one leaves it in place.
    // Speech-to-text works from the file id, so it no longer needs the file.
    removeRecordFile(stringAt(data, "file_path"));
    m_kit.SpeechToText(stringAt(data, "file_id"));
}

void GMEHelper::onEventDownloadComplete(int result, const json& data) {
    if (result != 0) {
        // A failed download is reported as a playback that did not begin, with a length of 0.
        if (m_pDelegate) m_pDelegate->audioPlayBegined(false, 0.0);
        return;
    }
    const std::string path = stringAt(data, "file_path");
    m_kit.PlayRecordedFile(path);
    // The kit's duration is divided by 1000 for the delegate: 2500 becomes 2.5 seconds.
    const double seconds = double(m_kit.GetVoiceFileDuration(path)) / 1000;
    if (m_pDelegate) m_pDelegate->audioPlayBegined(true, seconds);
}

void GMEHelper::onEventPlayComplete(const json& data) {
    // The downloaded file is deleted once playback ends, so playing the message again takes a new
    // download.
    if (data.contains("file_path")) removeRecordFile(stringAt(data, "file_path"));
    if (m_pDelegate) m_pDelegate->audioPlayFinished();
}

void GMEHelper::onEventSpeech2TextComplete(const json& data) {
    // The last step of a recording: the file id identifies the uploaded message, and missing
    // fields arrive as empty strings.
    if (m_pDelegate) m_pDelegate->recordFinshed(stringAt(data, "file_id"), stringAt(data, "text"));
}

} // namespace orva::app
