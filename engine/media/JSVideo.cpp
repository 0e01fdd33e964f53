/*
 * Connects a script video object to a native player, an image record and a download cache.
 * Commands and properties go through player() to the CToObjectCVideo functions, while a new src
 * goes through load(), which either gives the player a cached file or starts a download whose
 * completion calls load() again. Events travel the other way: m_fEmit filters them by the event
 * table and posts them, and dispatchEvent then calls the script's function. Delayed callbacks hold
 * a raw pointer with a weak token and test the token before using the pointer.
 */
#include "media/JSVideo.h"

#include "core/IQuarnThreadCmdMgr.h"
#include "core/JCLog.h"
#include "core/JCMemorySurvey.h"
#include "core/JCQuarnRender.h"
#include "core/JCScriptRuntime.h"
#include "core/JCThreadLocals.h"
#include "core/bindings/JSCBindings.h"
#include "core/bindings/JSCClass.h"
#include "media/JCImageManager.h"
#include "media/JCVideo.h"
#include "platform/ios/OrvaVideoPlayer.h"
#include "render/JCArrayBufferEntry.h"
#include "render/JSArrayBufferRef.h"
#include "render/JSOrvaGL.h"

#include <set>

namespace orva {

namespace {

constexpr int32_t kSurveySize = 296;

const std::set<std::string>& supportedTypes() {
    static const std::set<std::string> s_types = {"video/mp4"};
    return s_types;
}

// The script's root encoder, for the flush before a native command in thread mode 2.
void rootEncoder(uint8_t** r_bytes, size_t* r_length) {
    // Runs before the entry is looked up, so the pointer and length handed out are those after the
    // refresh. Without a GL object or a root encoder they are null and 0.
    JSArrayBufferRef::refreshBorrowedBuffers();
    JSOrvaGL* gl = JSOrvaGL::peekInstance();
    JCArrayBufferEntry* entry = gl ? gl->rootEncoder() : nullptr;
    *r_bytes = entry ? entry->m_pData : nullptr;
    *r_length = entry ? size_t(entry->m_nLength) : 0;
}

} // namespace

const JSObjClassInfo JSVideo::s_ClassInfo = JSObjClassInfo::declare("JSVideo", &JSObjNode::s_ClassInfo);

// The steps depend on each other: the token and generation are set before the lambdas copy them,
// and initVideoImage makes the record that takes the handler at the end.
JSVideo::JSVideo() : m_pEvents(std::make_shared<EventTable>()) {
    m_pClassInfo = &s_ClassInfo;
    resetCallbackRef();
    m_nContextGeneration = JSCBindings::contextGeneration();
    initVideoImage();
    JCMemorySurvey::getInstance()->newClass("JSVideo", kSurveySize, this);

    auto handler = std::make_unique<IOSVideoHandler>();
    // Ownership moves to the image record below. This raw pointer stays behind for player() and
    // the release calls, so it is good only while the record keeps the handler.
    m_pVideoHandler = handler.get();
    // Captured weakly instead of being read through self, because the emitter runs on another
    // thread: lock() keeps the table and its mutex alive for the call, or gives null once the
    // object is gone.
    const std::weak_ptr<EventTable> events = m_pEvents;
    const std::weak_ptr<int> token = getCallbackRef();
    // Looked up once, here. If there is no script runtime at this point, the emitter drops every
    // event, "error" included.
    IQuarnThreadCmdMgr* poster = JCScriptRuntime::s_JSRT ? JCScriptRuntime::s_JSRT->m_pPoster : nullptr;
    const uint32_t generation = m_nContextGeneration;
    JSVideo* self = this;
    // onEmit: on the decode thread; only registered names go on, as a copy.
    m_fEmit = [events, token, poster, generation, self](const char* name) {
        std::shared_ptr<EventTable> table = events.lock();
        if (!table || !name || !poster) return;
        {
            // Held for the lookup only and released before postToJS, so posting never keeps
            // addEvent or removeEvent waiting.
            std::lock_guard guard(table->mutex);
            auto found = table->counts.find(name);
            if (found == table->counts.end() || found->second < 1) return;
        }
        // Registration is checked before posting, not after: an event already posted is still
        // dispatched if the script removes its name in the meantime.
        poster->postToJS([token, generation, self, event = std::string(name)] {
            // Gone, or a leftover of an ended context: nothing of it runs in a new one.
            if (token.expired() || !tls::currentJSContext() || generation != JSCBindings::contextGeneration())
                return;
            self->dispatchEvent(event);
        });
    };
    VideoHandle created;
    // m_fEmit must be filled in by now, since the player is created with it.
    CToObjectCVideoCreate(created, m_fEmit);
    handler->setPlayer(std::move(created));
    m_pVideoImage->setVideoHandler(std::move(handler));
    m_VideoCache.setOnError([self, token](const std::string& url) {
        if (!token.expired()) self->onCacheError(url);
    });
}

JSVideo::~JSVideo() {
    // No event of the player may be in flight, or come later, once the object is gone; a
    // player the script never released would otherwise decode on for nobody.
    if (VideoHandle handle = player()) handle->setEmit(nullptr);
    if (m_pVideoHandler) m_pVideoHandler->releasePlayer();
    postDeleteImage();
    JCMemorySurvey::getInstance()->releaseClass("JSVideo", this);
    m_DispatchFunc.reset();
    m_CallbackRef.reset();
}

void JSVideo::exportJS() {
    auto* c = JSCClass<JSVideo>::getInstance();
    c->addMethod("load", &JSVideo::load);
    c->addMethod("play", &JSVideo::play);
    c->addMethod("pause", &JSVideo::pause);
    c->addMethod("stop", &JSVideo::stop);
    c->addMethod("addEvent", &JSVideo::addEvent);
    c->addMethod("removeEvent", &JSVideo::removeEvent);
    c->addMethod("_setDispatchEventFunc", &JSVideo::setDispatchEventFunc);
    c->addMethod("_releaseHandler", &JSVideo::releaseHandler);
    c->addMethod("canPlayType", &JSVideo::canPlayType);
    c->addProperty("paused", &JSVideo::getPaused);
    c->addProperty("loop", &JSVideo::getLoop, &JSVideo::setLoop);
    c->addProperty("x", &JSVideo::getX, &JSVideo::setX);
    c->addProperty("y", &JSVideo::getY, &JSVideo::setY);
    c->addProperty("videoWidth", &JSVideo::getVideoWidth);
    c->addProperty("videoHeight", &JSVideo::getVideoHeight);
    c->addProperty("readyState", &JSVideo::getReadyState);
    c->addProperty("quarnImgId", &JSVideo::getImageID);
    c->addProperty("autoplay", &JSVideo::getAutoplay, &JSVideo::setAutoplay);
    c->addProperty("width", &JSVideo::getWidth, &JSVideo::setWidth);
    c->addProperty("height", &JSVideo::getHeight, &JSVideo::setHeight);
    c->addProperty("currentTime", &JSVideo::getCurrentTime, &JSVideo::setCurrentTime);
    c->addProperty("duration", &JSVideo::getDuration);
    c->addProperty("src", &JSVideo::getSrc, &JSVideo::setSrc);
    // Shares the accessors of src, so it reads back the URL last assigned, and assigning to it
    // starts a load too.
    c->addProperty("currentSrc", &JSVideo::getSrc, &JSVideo::setSrc);
    c->addProperty("volume", &JSVideo::getVolume, &JSVideo::setVolume);
    c->addProperty("muted", &JSVideo::getMuted, &JSVideo::setMuted);
    c->exportClass("QuarnVideo", nullptr);
}

void JSVideo::initVideoImage() {
    // Made even without a renderer: the record owns the video handler.
    m_pVideoImage = std::make_shared<JCVideo>();
    JCQuarnRender* render = JCQuarnRender::instance();
    JCImageManager* images = render ? render->imageManager() : nullptr;
    if (!images) return;
    m_nImageID = images->getImageID();
    m_pVideoImage->setManagers(render->fileResManager(), images);
    // With a negative id the record still exists and holds the player, but it is not entered for
    // drawing, and postDeleteImage later has nothing to delete.
    if (m_nImageID < 0) return;
    JCFrameCommandBuffers& frames = render->frameBuffers();
    uint8_t* encoder = nullptr;
    size_t length = 0;
    // In the other thread modes the encoder stays null with length 0.
    if (frames.threadMode() == 2) rootEncoder(&encoder, &length);
    frames.setImageToRender(*images, m_nImageID, m_pVideoImage.get(), encoder, length);
}

void JSVideo::postDeleteImage() {
    if (!m_pVideoImage || m_nImageID < 0) return;
    // The id may already belong to an image of the next context.
    if (m_nContextGeneration != JSCBindings::contextGeneration()) return;
    if (JCQuarnRender* render = JCQuarnRender::instance()) render->frameBuffers().postDeleteImage(m_nImageID);
}

VideoHandle JSVideo::player() const {
    // Gives an empty handle when there is no handler. Callers pass the result on unchecked, so the
    // entry points have to accept an empty one.
    return m_pVideoHandler ? m_pVideoHandler->player() : VideoHandle();
}

// ---- loading ----

void JSVideo::load() {
    if (m_strSrc.empty()) return;
    if (m_VideoCache.isCached(m_strSrc)) {
        const std::string local = m_VideoCache.getCachedUrl(m_strSrc);
        CToObjectCVideoLoad(player(), local.c_str());
        // Drops the completion and the waiting URLs of earlier sources. Otherwise a download still
        // running would call load() again when it ends and restart the video now playing.
        m_VideoCache.cancelPending();
        return;
    }
    // The completion first: a resource already at hand finishes inside download.
    const std::weak_ptr<int> token = getCallbackRef();
    JSVideo* self = this;
    // Replaces the completion of an earlier load, so several queued sources lead to one reload,
    // once the queue is empty.
    m_VideoCache.setOnComplete([self, token] {
        if (!token.expired()) self->onCacheComplete();
    });
    m_VideoCache.download(m_strSrc);
}

void JSVideo::onCacheComplete() {
    // Goes by m_strSrc as it is now, not by the URL that finished. If src was set to A and then to
    // B while A was downloading, this runs after both and plays B.
    load();
}

// Uses the same route as player events, so the script hears of the failure only if it registered
// "error".
void JSVideo::onCacheError(const std::string& url) {
    // The script has moved on to another src: this failure is not its concern.
    if (url == m_strSrc) m_fEmit("error");
}

void JSVideo::setSrc(const std::string& url) {
    m_strSrc = url;
    load();
}

// ---- events ----

void JSVideo::addEvent(const std::string& name) {
    std::lock_guard guard(m_pEvents->mutex);
    // A new name starts at 0, so the first call makes it 1. Registrations are counted: after two
    // adds, one removal leaves 1 and events still pass; the second removal erases the name.
    ++m_pEvents->counts[name];
}

void JSVideo::removeEvent(const std::string& name) {
    std::lock_guard guard(m_pEvents->mutex);
    auto found = m_pEvents->counts.find(name);
    // An unknown name is ignored, so a surplus removal can't push a count below zero and cancel a
    // later add.
    if (found == m_pEvents->counts.end()) return;
    if (--found->second <= 0) m_pEvents->counts.erase(found);
}

void JSVideo::setDispatchEventFunc(JSValueRef func) {
    m_DispatchFunc.set(this, func);
}

void JSVideo::dispatchEvent(const std::string& name) {
    m_DispatchFunc.callWithString(name.c_str());
}

// ---- the player ----

void JSVideo::releaseHandler() {
    // The handler itself stays, and the destructor calls releasePlayer again, so that function
    // must tolerate a repeated call.
    if (m_pVideoHandler) m_pVideoHandler->releasePlayer();
}

bool JSVideo::canPlayType(const std::string& type) {
    // The match is exact: "video/mp4" gives true, but the same type with a codecs parameter or in
    // capitals gives false.
    return supportedTypes().count(type) != 0;
}

void JSVideo::play() {
    CToObjectCVideoPlay(player());
}

void JSVideo::pause() {
    CToObjectCVideoPause(player());
}

bool JSVideo::getPaused() {
    // Here and in the getters below, the starting value is what the script reads if the entry
    // point writes nothing.
    bool value = false;
    CToObjectCVideoIsPaused(player(), value);
    return value;
}

bool JSVideo::getLoop() {
    bool value = false;
    CToObjectCVideoGetLoop(player(), value);
    return value;
}

void JSVideo::setLoop(bool loop) {
    CToObjectCVideoSetLoop(player(), loop);
}

void JSVideo::setX(double x) {
    CToObjectCVideoSetX(player(), x);
}

void JSVideo::setY(double y) {
    CToObjectCVideoSetY(player(), y);
}

double JSVideo::getVideoWidth() {
    double value = 0;
    CToObjectCVideoGetVideoWidth(player(), value);
    return value;
}

double JSVideo::getVideoHeight() {
    double value = 0;
    CToObjectCVideoGetVideoHeight(player(), value);
    return value;
}

int32_t JSVideo::getReadyState() {
    unsigned int value = 0;
    CToObjectCVideoGetReadyState(player(), value);
    return int32_t(value);
}

bool JSVideo::getAutoplay() {
    bool value = false;
    CToObjectCVideoGetAutoplay(player(), value);
    return value;
}

void JSVideo::setAutoplay(bool on) {
    CToObjectCVideoSetAutoplay(player(), on);
}

double JSVideo::getWidth() {
    double value = 0;
    CToObjectCVideoGetWidth(player(), value);
    return value;
}

void JSVideo::setWidth(double width) {
    CToObjectCVideoSetWidth(player(), width);
}

double JSVideo::getHeight() {
    double value = 0;
    CToObjectCVideoGetHeight(player(), value);
    return value;
}

void JSVideo::setHeight(double height) {
    CToObjectCVideoSetHeight(player(), height);
}

double JSVideo::getCurrentTime() {
    double value = 0;
    CToObjectCVideoGetCurrentTime(player(), value);
    return value;
}

void JSVideo::setCurrentTime(double seconds) {
    // Passed on as given, with no check against the duration.
    CToObjectCVideoSetCurrentTime(player(), seconds);
}

double JSVideo::getDuration() {
    double value = 0;
    CToObjectCVideoGetDuration(player(), value);
    return value;
}

double JSVideo::getVolume() {
    double value = 0;
    CToObjectCVideoGetVolume(player(), value);
    return value;
}

void JSVideo::setVolume(double volume) {
    // No range is enforced here; the number goes to the player unchanged.
    CToObjectCVideoSetVolume(player(), volume);
}

bool JSVideo::getMuted() {
    bool value = false;
    CToObjectCVideoGetMuted(player(), value);
    return value;
}

void JSVideo::setMuted(bool muted) {
    CToObjectCVideoSetMuted(player(), muted);
}

} // namespace orva
