// JSAudio: the native side of the script class "QuarnAudio", a small imitation of an HTML
// audio element. By the extension of src a sound is music (.mp3: downloaded, written to a
// local file, played by the platform music player, one piece at a time) or an effect (.wav,
// .ogg: downloaded, decoded once, played through OpenAL, any number at once). Everything goes
// through JCAudioManager. Events ("canplaythrough", "ended", "error") are posted to the JS
// thread, never called inside the call that caused them; a posted task or a download callback
// does nothing once the object is gone or its context has ended. A load in flight keeps the
// object alive until its event. JS thread only, except
// onPlayEnd for music, which the main thread calls under the audio manager's music lock.
#pragma once

#include "core/bindings/JSObjNode.h"
#include "core/bindings/JSValueHandle.h"
#include "core/bindings/JsObjBase.h"
#include "media/JCAudioInterface.h"

#include <JavaScriptCore/JavaScript.h>

#include <cstdint>
#include <memory>
#include <string>

namespace orva {

class IQuarnThreadCmdMgr;
class JCFileRes;
struct JCOpenALSourceInfo;

class JSAudio : public JsObjBase, public JSObjNode, public JCAudioInterface {
public:
    static const JSObjClassInfo s_ClassInfo;
    enum Kind : int32_t { KIND_NONE = -1, KIND_MUSIC = 0, KIND_EFFECT = 1 };

    JSAudio();
    ~JSAudio() override;

    // Registers "QuarnAudio" in the current context.
    static void exportJS();

    bool getAutoplay() const { return m_bAutoplay; }
    void setAutoplay(bool on) { m_bAutoplay = on; }
    bool getLoop() const { return m_bLoop; }
    void setLoop(bool on) { m_bLoop = on; }
    bool getMuted() const { return m_bMuted; }
    void setMuted(bool muted);
    std::string getSrc() const { return m_strSrc; }
    void setSrc(const std::string& url);
    float getVolume() const { return m_fVolume; }
    void setVolume(float volume);
    double getCurrentTime();
    void setCurrentTime(float seconds) { m_fCurrentTime = seconds; }
    double getDuration();

    void play();
    void pause();
    void stop();
    void addEventListener(const std::string& name, JSValueRef handler);

    void onPlayEnd() override;

    bool onDownloadOK(JCFileRes* res, const std::weak_ptr<int>& token);
    bool onDownloadError(JCFileRes* res, int32_t code, const std::weak_ptr<int>& token);

    // The local file name of a downloaded piece of music: "%x_" (CRC-32 of the whole URL) and
    // the URL's last path segment without its query, or the MD5 of the URL with ".mp3" when
    // that segment is not a plain file name.
    static std::string musicFileName(const std::string& url);
    // The file a URL's music was written to in this process, "" when none.
    static std::string musicPathOf(const std::string& url);

    int32_t kind() const { return m_nKind; }
    bool isReady() const { return m_bReady; }

private:
    enum Event : int32_t { EVENT_ENDED, EVENT_CANPLAYTHROUGH, EVENT_ERROR };

    void postEvent(Event event, int32_t code = 0);
    void fireEvent(Event event, int32_t code);
    void loadSrc();
    // The effect handle when its source still plays for this object.
    JCOpenALSourceInfo* ownEffect() const;
    bool writeMusicFile(const JCFileRes* res);
    // A load in flight keeps the object alive until its event has been delivered: a game that
    // drops its only reference right after setting src still gets it (and its autoplay).
    void holdUntilEvent();
    // Posted behind the load's event, so the object lives to deliver it.
    void postLoadEnded();
    void eventDelivered();

    bool m_bReady = false;
    int32_t m_nKind = KIND_NONE;
    bool m_bIsOgg = false;
    bool m_bAutoplay = false;
    bool m_bLoop = false;
    bool m_bMuted = false;
    float m_fCurrentTime = 0;
    std::string m_strSrc;
    float m_fVolume = 1.0f;
    std::string m_strLocalPath;
    JSValueHandle m_OnEnded;
    JSValueHandle m_OnCanPlayThrough;
    JSValueHandle m_OnError;
    JCOpenALSourceInfo* m_pEffect = nullptr;
    bool m_bPlayPending = false;
    IQuarnThreadCmdMgr* m_pPoster = nullptr;
    uint32_t m_nContextGeneration = 0;
    int32_t m_nPendingLoads = 0;
};

} // namespace orva
