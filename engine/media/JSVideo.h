// JSVideo: the native side of the script class "QuarnVideo". Each object owns one player
// (OrvaVideoPlayer, reached through the CToObjectCVideo entry points and held by its
// IOSVideoHandler) and one image record (JCVideo) entered under its image id at once, so the
// script draws the video like any image (quarnImgId): every texture upload copies the newest
// frame. src is downloaded once through the VideoCache and the player plays the local copy.
// The player's events come on its decode thread; those the script registered (addEvent) are
// posted to the JS thread and handed to the one dispatch function. A download of src that
// fails is told the same way, as "error" (a failure of an earlier src is not). A posted event
// checks the object's liveness token and its context; the destructor unregisters the emitter
// and releases the player, so no event ever reaches a destroyed object.
#pragma once

#include "core/bindings/JSObjNode.h"
#include "core/bindings/JSValueHandle.h"
#include "core/bindings/JsObjBase.h"
#include "media/VideoCache.h"
#include "platform/ios/CToObjectC.h"

#include <JavaScriptCore/JavaScript.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace orva {

class IOSVideoHandler;
class JCVideo;

class JSVideo : public JsObjBase, public JSObjNode {
public:
    static const JSObjClassInfo s_ClassInfo;

    JSVideo();
    ~JSVideo() override;

    // Registers "QuarnVideo" in the current context.
    static void exportJS();

    void load();
    void play();
    void pause();
    void stop() {}
    void addEvent(const std::string& name);
    void removeEvent(const std::string& name);
    void setDispatchEventFunc(JSValueRef func);
    void releaseHandler();
    bool canPlayType(const std::string& type);

    bool getPaused();
    bool getLoop();
    void setLoop(bool loop);
    double getX() { return 0; }
    void setX(double x);
    double getY() { return 0; }
    void setY(double y);
    double getVideoWidth();
    double getVideoHeight();
    int32_t getReadyState();
    int32_t getImageID() const { return m_nImageID; }
    bool getAutoplay();
    void setAutoplay(bool on);
    double getWidth();
    void setWidth(double width);
    double getHeight();
    void setHeight(double height);
    double getCurrentTime();
    void setCurrentTime(double seconds);
    double getDuration();
    const std::string& getSrc() const { return m_strSrc; }
    void setSrc(const std::string& url);
    double getVolume();
    void setVolume(double volume);
    bool getMuted();
    void setMuted(bool muted);

    void onCacheComplete();
    void onCacheError(const std::string& url);
    void dispatchEvent(const std::string& name);

    // For tests: the record and the cache.
    JCVideo* videoImage() const { return m_pVideoImage.get(); }
    VideoCache& videoCache() { return m_VideoCache; }

private:
    // The registered names, read on the decode thread while the JS thread changes them.
    struct EventTable {
        std::mutex mutex;
        std::map<std::string, int32_t> counts;
    };

    void initVideoImage();
    void postDeleteImage();
    VideoHandle player() const;

    VideoCache m_VideoCache;
    std::shared_ptr<EventTable> m_pEvents;
    // The player's emitter (any thread): a registered name goes to the JS thread.
    std::function<void(const char*)> m_fEmit;
    JSValueHandle m_DispatchFunc;
    std::string m_strSrc;
    IOSVideoHandler* m_pVideoHandler = nullptr;
    std::shared_ptr<JCVideo> m_pVideoImage;
    int32_t m_nImageID = -1;
    uint32_t m_nContextGeneration = 0;
};

} // namespace orva
