/*
 * Takes one script sound from its URL to playback and reports its events. setSrc picks music or
 * effect, uses a sound that is already decoded or on disk, and otherwise starts a load whose
 * callbacks mark the object ready and carry out a play() that came too early. Load callbacks and
 * posted tasks hold a raw pointer plus a weak token, tested before the pointer is used; posted
 * tasks also compare the context generation. The map from music URL to local file is shared by all
 * objects.
 */
#include "media/JSAudio.h"

#include "core/IQuarnThreadCmdMgr.h"
#include "core/JCHash.h"
#include "core/JCLog.h"
#include "core/JCMemorySurvey.h"
#include "core/JCNumber.h"
#include "core/JCRuntimeGlobals.h"
#include "core/JCScriptRuntime.h"
#include "core/JCThreadLocals.h"
#include "core/bindings/JSCBindings.h"
#include "core/bindings/JSCClass.h"
#include "media/JCAudioManager.h"
#include "media/JCOpenALSourceInfo.h"
#include "resource/JCFileRes.h"
#include "resource/JCFileResManager.h"
#include "resource/JCFileSystem.h"
#include "resource/JCServerFileCache.h"

#include <sys/stat.h>
#include <zlib.h>

#include <boost/filesystem.hpp>

#include <cstdio>
#include <unordered_map>

namespace orva {

namespace {

constexpr int32_t kSurveySize = 534;
constexpr size_t kMaxMusicNameLength = 128;

// URL -> local music file, for the life of the process. JS thread only.
std::unordered_map<std::string, std::string>& musicFiles() {
    static std::unordered_map<std::string, std::string> s_files;
    return s_files;
}

// Changes ASCII letters only, whatever the locale, so the bytes of UTF-8 characters pass through
// untouched.
std::string lowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

// The text after the last "." of the URL cut at its last "?", lower-cased.
std::string extensionOf(const std::string& url) {
    // Without a "?" rfind gives npos and the whole URL is kept. "snd/Theme.MP3?v=2" ends up as
    // "mp3".
    std::string text = url.substr(0, url.rfind('?'));
    text = lowerAscii(text);
    const size_t dot = text.rfind('.');
    return dot == std::string::npos ? text : text.substr(dot + 1);
}

bool fileExists(const std::string& path) {
    struct stat st {};
    // A directory of that name does not count as a file.
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A name that is one plain path component ending in ".mp3" (any case).
bool isPlainMusicName(const std::string& name) {
    // The leading dot test shuts out ".." and hidden names; the character test below shuts out
    // separators, spaces and percent escapes.
    if (name.empty() || name.size() > kMaxMusicNameLength || name[0] == '.') return false;
    for (char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '.' || c == '_' || c == '-';
        if (!plain) return false;
    }
    const size_t dot = name.rfind('.');
    return dot != std::string::npos && lowerAscii(name.substr(dot + 1)) == "mp3";
}

// Music goes into the server-file cache's application folder once there is one; until then
// into a folder of the cache root.
std::string musicFolder() {
    JCFileResManager* manager = JCScriptRuntime::s_JSRT ? JCScriptRuntime::s_JSRT->m_pFileResMgr : nullptr;
    if (manager) {
        if (std::shared_ptr<JCServerFileCache> cache = manager->serverFileCache())
            if (!cache->cachePath().empty()) return cache->getAppPath();
    }
    return underCacheRoot("music");
}

} // namespace

const JSObjClassInfo JSAudio::s_ClassInfo = JSObjClassInfo::declare("JSAudio", &JSObjNode::s_ClassInfo);

JSAudio::JSAudio() {
    m_pClassInfo = &s_ClassInfo;
    resetCallbackRef();
    // Stays null when no runtime exists; postEvent then drops its events.
    if (JCScriptRuntime::s_JSRT) m_pPoster = JCScriptRuntime::s_JSRT->m_pPoster;
    // Remembers the context the object was made in, for the comparison in posted tasks.
    m_nContextGeneration = JSCBindings::contextGeneration();
    JCMemorySurvey::getInstance()->newClass("audio", kSurveySize, this);
}

JSAudio::~JSAudio() {
    JCMemorySurvey::getInstance()->releaseClass("audio", this);
    // Its sounds play on; their end is told to nobody.
    if (JCAudioManager* audio = JCAudioManager::peekInstance()) {
        audio->delWavListener(this);
        audio->delMp3Listener(this);
    }
    m_OnEnded.reset();
    m_OnCanPlayThrough.reset();
    m_OnError.reset();
    m_CallbackRef.reset();
}

void JSAudio::exportJS() {
    auto* c = JSCClass<JSAudio>::getInstance();
    c->addProperty("autoplay", &JSAudio::getAutoplay, &JSAudio::setAutoplay);
    c->addProperty("loop", &JSAudio::getLoop, &JSAudio::setLoop);
    c->addProperty("muted", &JSAudio::getMuted, &JSAudio::setMuted);
    c->addProperty("src", &JSAudio::getSrc, &JSAudio::setSrc);
    c->addProperty("volume", &JSAudio::getVolume, &JSAudio::setVolume);
    c->addProperty("currentTime", &JSAudio::getCurrentTime, &JSAudio::setCurrentTime);
    // No setter, unlike the other properties.
    c->addProperty("duration", &JSAudio::getDuration);
    c->addMethod("setLoop", &JSAudio::setLoop);
    c->addMethod("play", &JSAudio::play);
    c->addMethod("pause", &JSAudio::pause);
    c->addMethod("stop", &JSAudio::stop);
    c->addMethod("addEventListener", &JSAudio::addEventListener);
    c->exportClass("QuarnAudio", nullptr);
}

std::string JSAudio::musicFileName(const std::string& url) {
    // The path is cut before the query, so a slash inside the query wins: "a/song.mp3?x=b/c"
    // yields "c", which is not a plain music name and leads to the MD5 form.
    const size_t slash = url.find_last_of("/\\");
    std::string name = slash == std::string::npos ? url : url.substr(slash + 1);
    name = name.substr(0, name.rfind('?'));
    // Room enough: at most 8 hex digits, the underscore and the terminator make 10 characters. The
    // checksum covers the whole URL, so "a/song.mp3" and "b/song.mp3" get different prefixes.
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%x_",
                  unsigned(crc32(0L, reinterpret_cast<const Bytef*>(url.data()), uInt(url.size()))));
    if (isPlainMusicName(name)) return prefix + name;
    uint8_t digest[16];
    md5(digest, url.data(), url.size());
    return prefix + md5ToHex(digest) + ".mp3";
}

std::string JSAudio::musicPathOf(const std::string& url) {
    auto found = musicFiles().find(url);
    return found == musicFiles().end() ? std::string() : found->second;
}

void JSAudio::postEvent(Event event, int32_t code) {
    IQuarnThreadCmdMgr* poster = m_pPoster;
    if (!poster) return;
    // The task must not keep the object alive or trust self by itself; the weak token tells it
    // whether self may still be used.
    std::weak_ptr<int> token = m_CallbackRef;
    JSAudio* self = this;
    const uint32_t generation = m_nContextGeneration;
    poster->postToJS([self, token, generation, event, code] {
        // Gone, or a leftover of an ended context: its handlers must not run in a new one.
        if (token.expired() || !tls::currentJSContext() || generation != JSCBindings::contextGeneration())
            return;
        self->fireEvent(event, code);
    });
}

void JSAudio::fireEvent(Event event, int32_t code) {
    switch (event) {
    case EVENT_ENDED:
        m_OnEnded.callNoArgs();
        break;
    case EVENT_CANPLAYTHROUGH:
        m_OnCanPlayThrough.callNoArgs();
        break;
    case EVENT_ERROR:
        m_OnError.callWithInt(code);
        break;
    }
}

void JSAudio::setSrc(const std::string& url) {
    // The same URL starts no new load. With autoplay on, play() either starts the sound or, while
    // it is not ready, marks it as pending.
    if (url == m_strSrc) {
        postEvent(EVENT_CANPLAYTHROUGH);
        if (m_bAutoplay) play();
        return;
    }
    // Set before anything is loaded: callbacks of an earlier load compare their own URL with this
    // one. Readiness and local path belonged to the old URL and are cleared with it.
    m_strSrc = url;
    m_bReady = false;
    m_strLocalPath.clear();
    JCAudioManager* audio = JCAudioManager::getInstance();
    // An effect that is already decoded needs no load, and its extension is not looked at.
    if (audio->findWaveInfo(url.c_str())) {
        m_nKind = KIND_EFFECT;
        m_bReady = true;
        postEvent(EVENT_CANPLAYTHROUGH);
        if (m_bAutoplay) play();
        return;
    }
    const std::string extension = extensionOf(url);
    if (extension == "mp3") {
        m_nKind = KIND_MUSIC;
        const std::string path = musicPathOf(url);
        if (!path.empty()) {
            m_strLocalPath = path;
            if (fileExists(path)) {
                m_bReady = true;
                postEvent(EVENT_CANPLAYTHROUGH);
                if (m_bAutoplay || m_bPlayPending) {
                    m_bPlayPending = false;
                    play();
                }
                return;
            }
            LOGW("JSAudio::setSrc music 当前文件不存在,%s", path.c_str());
            // The file was removed after it had been recorded. If the entry stayed, onDownloadOK
            // would find it and skip writing the new download.
            musicFiles().erase(url);
        }
    } else if (extension == "wav" || extension == "ogg") {
        m_nKind = KIND_EFFECT;
        m_bIsOgg = extension == "ogg";
    } else {
        // Nothing is loaded and the object stays not ready, so play() only sets the pending mark.
        m_nKind = KIND_NONE;
        LOGW("JSAudio::setSrc extname != mp3 && extname != wav && exname != ogg");
        return;
    }
    loadSrc();
}

void JSAudio::loadSrc() {
    JCFileResManager* manager = JCScriptRuntime::s_JSRT ? JCScriptRuntime::s_JSRT->m_pFileResMgr : nullptr;
    if (!manager) return;
    JCFileRes* res = manager->getRes(m_strSrc.c_str());
    const std::weak_ptr<int> token = m_CallbackRef;
    JSAudio* self = this;
    // Copied into the callbacks, because m_strSrc may name another sound by the time they run.
    const std::string src = m_strSrc;
    // Comes before the callbacks are registered, so the count is already raised however soon an
    // answer arrives.
    holdUntilEvent();
    // A load for an earlier src that finishes late must not stand in for the current one, but
    // still ends its hold. The resource answers once, ready or failed.
    res->setOnReadyCB([self, token, src](JCResStateDispatcher* d) {
        if (token.expired()) return;
        if (self->m_strSrc == src) self->onDownloadOK(static_cast<JCFileRes*>(d), token);
        // Must follow the handler above: the event is queued first and the hold is dropped by a
        // later task. It also runs for an outdated src, whose load raised the count as well.
        self->postLoadEnded();
    });
    res->setOnErrorCB([self, token, src](JCResStateDispatcher* d, int32_t code) {
        if (token.expired()) return;
        if (self->m_strSrc == src) self->onDownloadError(static_cast<JCFileRes*>(d), code, token);
        self->postLoadEnded();
    });
}

void JSAudio::holdUntilEvent() {
    // Overlapping loads share one retain: the step from 0 to 1 takes it, the step from 1 to 2 does
    // not.
    if (m_nPendingLoads++ == 0) retainJSObject();
}

void JSAudio::eventDelivered() {
    // The matching release happens at the step from 1 to 0; the first test keeps the count from
    // going negative. Nothing may touch the object afterwards, as this can be its last reference.
    if (m_nPendingLoads > 0 && --m_nPendingLoads == 0) releaseJSObject();
}

void JSAudio::postLoadEnded() {
    IQuarnThreadCmdMgr* poster = m_pPoster;
    if (!poster) {
        // Without a poster no event was queued either, so there is nothing to wait for.
        eventDelivered();
        return;
    }
    std::weak_ptr<int> token = m_CallbackRef;
    JSAudio* self = this;
    const uint32_t generation = m_nContextGeneration;
    poster->postToJS([self, token, generation] {
        if (token.expired() || !tls::currentJSContext() || generation != JSCBindings::contextGeneration())
            return;
        self->eventDelivered();
    });
}

bool JSAudio::writeMusicFile(const JCFileRes* res) {
    const std::string folder = musicFolder();
    if (folder.empty()) return false;
    boost::system::error_code ec;
    // This overload reports through ec and does not throw on a file system error; a missing folder
    // then shows up as a failed write.
    boost::filesystem::create_directories(folder, ec);
    const std::string path = folder + "/" + musicFileName(m_strSrc);
    // Through a temporary file renamed into place: a crash never leaves half a file.
    if (!writeBinFile(path.c_str(), res->bytes(), size_t(res->length()))) {
        LOGE("JSAudio::onDownloadOK can't write %s", path.c_str());
        return false;
    }
    m_strLocalPath = path;
    // Recorded only after the write succeeded, so other objects that look up the URL are not sent
    // to a file that was never written.
    musicFiles()[m_strSrc] = path;
    return true;
}

bool JSAudio::onDownloadOK(JCFileRes* res, const std::weak_ptr<int>& token) {
    if (token.expired() || !res || !res->bytes() || res->length() <= 0) return false;
    // Has to be set before the play() further down, which would otherwise only mark itself pending
    // again.
    m_bReady = true;
    // Only queued here; the script's handler runs after the rest of this function.
    postEvent(EVENT_CANPLAYTHROUGH);
    if (m_nKind == KIND_MUSIC) {
        // Another object may have finished loading the same URL in the meantime. Its file is
        // reused rather than written a second time.
        const std::string path = musicPathOf(m_strSrc);
        if (!path.empty())
            m_strLocalPath = path;
        else
            writeMusicFile(res);
    } else {
        JCAudioManager* audio = JCAudioManager::getInstance();
        if (audio->addWaveInfo(m_strSrc.c_str(), res->bytes(), res->length(), m_bIsOgg)) {
            // A local file is read again at the next play; other bytes may exist nowhere else.
            JCUrl url;
            const bool local = url.parse(res->url().c_str()) && url.m_nScheme == JCUrl::FILE;
            if (!local) audio->keepSoundBytes(m_strSrc, res->m_pBuffer, res->length());
        }
    }
    if (m_bAutoplay || m_bPlayPending) {
        // Cleared before playing, so one early play() starts the sound once.
        m_bPlayPending = false;
        play();
    }
    return true;
}

bool JSAudio::onDownloadError(JCFileRes*, int32_t code, const std::weak_ptr<int>& token) {
    if (token.expired()) return false;
    postEvent(EVENT_ERROR, code);
    return true;
}

JCOpenALSourceInfo* JSAudio::ownEffect() const {
    // The source may have passed to another listener since it was stored. Comparing the listener
    // keeps pause, stop, mute and volume away from a sound that is not this object's.
    return m_pEffect && m_pEffect->m_pListener == this ? m_pEffect : nullptr;
}

void JSAudio::play() {
    if (!m_bReady) {
        // onDownloadOK, or setSrc when it finds the music file on disk, picks this up.
        m_bPlayPending = true;
        return;
    }
    JCAudioManager* audio = JCAudioManager::getInstance();
    if (m_nKind == KIND_EFFECT) {
        // Only the newest handle is kept: after two quick calls, pause(), stop() and the volume
        // reach the second sound.
        m_pEffect = audio->playAudio(this, m_strSrc.c_str(), m_bIsOgg);
        if (m_pEffect) audio->setAudioVolume(m_pEffect, m_fVolume);
    } else if (m_nKind == KIND_MUSIC) {
        audio->stopMp3();
        // Falls back to the URL itself when no local file was recorded, for instance after a
        // failed write.
        const std::string& path = m_strLocalPath.empty() ? m_strSrc : m_strLocalPath;
        // The loop flag and the start position are read at this moment, so changing either during
        // playback takes effect at the next play().
        audio->playMp3(path.c_str(), m_bLoop ? -1 : 0, saturatingCast<int>(m_fCurrentTime), this);
    }
}

void JSAudio::pause() {
    JCAudioManager* audio = JCAudioManager::getInstance();
    if (m_nKind == KIND_MUSIC) {
        // Read before the player is paused and kept as the start position: after a pause at 30
        // seconds, the next play() passes 30.
        m_fCurrentTime = float(audio->getMp3CurrentTime());
        audio->pauseMp3();
    } else if (JCOpenALSourceInfo* effect = ownEffect()) {
        // An effect has no position to resume from; the source is given up and the next play()
        // asks for a new one.
        audio->stopAudio(effect);
        m_pEffect = nullptr;
    }
}

void JSAudio::stop() {
    JCAudioManager* audio = JCAudioManager::getInstance();
    if (m_nKind == KIND_MUSIC) {
        audio->stopMp3();
    } else if (JCOpenALSourceInfo* effect = ownEffect()) {
        audio->stopAudio(effect);
        m_pEffect = nullptr;
    }
}

void JSAudio::setMuted(bool muted) {
    m_bMuted = muted;
    JCAudioManager* audio = JCAudioManager::getInstance();
    if (m_nKind == KIND_EFFECT) {
        // m_fVolume is left alone, so unmuting brings it back: 0.4 goes to 0 and then to 0.4
        // again.
        if (JCOpenALSourceInfo* effect = ownEffect()) audio->setAudioVolume(effect, muted ? 0.0f : m_fVolume);
    } else if (m_nKind == KIND_MUSIC) {
        audio->setMp3Mute(muted);
    }
}

void JSAudio::setVolume(float volume) {
    if (volume > 1) volume = 1;
    // Written as a negated test so that NaN, which fails every comparison, also becomes 0. An
    // input of 3 gives 1, and -0.5 gives 0.
    if (!(volume > 0)) volume = 0;
    // Kept even when nothing is playing; play() hands it to the next effect.
    m_fVolume = volume;
    JCAudioManager* audio = JCAudioManager::getInstance();
    if (m_nKind == KIND_EFFECT) {
        if (JCOpenALSourceInfo* effect = ownEffect()) audio->setAudioVolume(effect, volume);
    } else if (m_nKind == KIND_MUSIC) {
        audio->setMp3Volume(volume);
    }
}

double JSAudio::getCurrentTime() {
    // Asks the shared music player and not m_fCurrentTime, so a position set by script is not
    // reported before play() has used it. Effects report 0.
    return m_nKind == KIND_MUSIC ? JCAudioManager::getInstance()->getMp3CurrentTime() : 0;
}

double JSAudio::getDuration() {
    return m_nKind == KIND_MUSIC ? JCAudioManager::getInstance()->getMp3Duration() : 0;
}

void JSAudio::addEventListener(const std::string& name, JSValueRef handler) {
    // Each event has a single handle, not a list of listeners; an unknown name is logged and
    // otherwise ignored.
    if (name == "ended")
        m_OnEnded.set(this, handler);
    else if (name == "canplaythrough")
        m_OnCanPlayThrough.set(this, handler);
    else if (name == "error")
        m_OnError.set(this, handler);
    else
        LOGW("JSAudio::addEventListener(%s)尚未支持", name.c_str());
}

void JSAudio::onPlayEnd() {
    // Nothing but a post is done here, because for music the caller is on the main thread and
    // holds the audio manager's music lock, where script must not run.
    postEvent(EVENT_ENDED);
}

} // namespace orva
