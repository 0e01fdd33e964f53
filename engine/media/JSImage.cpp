/*
 * Carries pixels for a script image from a URL, raw RGBA, encoded bytes or Base64 to the renderer,
 * then fires onload or onerror. A URL goes through downloadImage and onDownloadOK to decodeBytes;
 * putData and setBase64 enter at decodeBytes, and putBitmapData skips the decoder and posts
 * onLoaded itself. Decoded pixels are posted back to the script thread, enter the JCImage record
 * under its lock, and a further post runs onLoaded. The steps share a Step, which isLive must
 * accept before step.image is used, and a pending-event count that keeps the object alive until
 * its loads have ended.
 */
#include "media/JSImage.h"

#include "core/IQuarnThreadCmdMgr.h"
#include "core/JCBase64.h"
#include "core/JCLog.h"
#include "core/JCMemorySurvey.h"
#include "core/JCQuarn.h"
#include "core/JCQuarnRender.h"
#include "core/JCRuntimeGlobals.h"
#include "core/JCScriptRuntime.h"
#include "core/JCThreadLocals.h"
#include "core/bindings/JSCBindings.h"
#include "core/bindings/JSCClass.h"
#include "media/JCImage.h"
#include "media/JCImageDecoder.h"
#include "media/JCImageManager.h"
#include "render/JCArrayBufferEntry.h"
#include "render/JSArrayBufferRef.h"
#include "render/JSOrvaGL.h"
#include "resource/JCFileRes.h"
#include "resource/JCFileResManager.h"
#include "resource/JCImageIO.h"
#include "resource/JCUrl.h"

#include <boost/filesystem.hpp>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

namespace orva {

namespace {

// The memory survey's nominal size of one image object.
constexpr int32_t kSurveySize = 1024;
std::atomic<uint32_t> s_nSerial{0};

// Without a JCQuarn instance the folder falls back to one under the cache root, so restore files
// have a place either way.
std::string appCachePath() {
    if (JCQuarn* quarn = JCQuarn::instance()) return quarn->getAppCachePath();
    return underCacheRoot("appCache");
}

// Restore files live only as long as their record (leftovers are removed at the next start),
// so they need no flush to the disk; the rename still shows a reader the old file or the new
// one whole. A failed write leaves no file, rather than one that would restore wrong pixels.
bool writeRestoreBytes(const char* path, const void* bytes, size_t length) {
    // Writing to a sibling name keeps the rename inside one folder, where it can replace the
    // destination in one step.
    const std::string tmp = std::string(path) + ".tmp";
    FILE* file = std::fopen(tmp.c_str(), "wb");
    bool ok = file != nullptr;
    if (ok) {
        // A zero length counts as success without calling fwrite, so empty content gives an empty
        // file.
        ok = length == 0 || std::fwrite(bytes, 1, length, file) == length;
        // fclose stands first in the condition so the stream is closed even after a short write.
        // It can also report the loss of buffered data that fwrite had accepted.
        ok = std::fclose(file) == 0 && ok;
    }
    if (ok) ok = std::rename(tmp.c_str(), path) == 0;
    if (!ok) {
        std::remove(tmp.c_str());
        std::remove(path);
    }
    return ok;
}

// The script's root encoder, for the flush before a native command in thread mode 2.
void rootEncoder(uint8_t** r_bytes, size_t* r_length) {
    JSArrayBufferRef::refreshBorrowedBuffers();
    JSOrvaGL* gl = JSOrvaGL::peekInstance();
    JCArrayBufferEntry* entry = gl ? gl->rootEncoder() : nullptr;
    *r_bytes = entry ? entry->m_pData : nullptr;
    *r_length = entry ? size_t(entry->m_nLength) : 0;
}

} // namespace

const JSObjClassInfo JSImage::s_ClassInfo = JSObjClassInfo::declare("JSImage", &JSObjNode::s_ClassInfo);

// The id and the record's managers come from the renderer. An image built while there is none
// keeps m_nID at -1, and the methods that reach the renderer return early on a negative id.
JSImage::JSImage() : m_pImage(std::make_shared<JCImage>()) {
    m_pClassInfo = &s_ClassInfo;
    resetCallbackRef();
    m_nContextGeneration = JSCBindings::contextGeneration();
    m_nSerial = ++s_nSerial;
    if (JCQuarnRender* render = JCQuarnRender::instance()) {
        JCImageManager* images = render->imageManager();
        m_nID = images ? images->getImageID() : -1;
        m_pImage->setManagers(render->fileResManager(), images);
    }
}

// Posts the deletion for an object that was collected without destroy(). After destroy() the
// record is null, so postDeleteImage returns at once and the id is not queued twice.
JSImage::~JSImage() {
    m_OnLoad.reset();
    m_OnError.reset();
    m_Obj.reset();
    JCMemorySurvey::getInstance()->releaseClass("image", this);
    postDeleteImage();
}

// onload and _onload are two names for one handler slot, and src can be set as a property or
// through setSrc(). width and height are read from the record, so they give 0 after destroy().
void JSImage::exportJS() {
    auto* c = JSCClass<JSImage>::getInstance();
    c->addProperty("quarnImgId", &JSImage::getImageID);
    c->addProperty("width", &JSImage::getWidth);
    c->addProperty("height", &JSImage::getHeight);
    c->addProperty("src", &JSImage::getSrc, &JSImage::setSrc);
    c->addProperty("_onload", &JSImage::getOnLoad, &JSImage::setOnLoad);
    c->addProperty("onload", &JSImage::getOnLoad, &JSImage::setOnLoad);
    c->addProperty("onerror", &JSImage::getOnError, &JSImage::setOnError);
    c->addProperty("obj", &JSImage::getObj, &JSImage::setObj);
    c->addProperty("complete", &JSImage::getComplete);
    c->addMethod("setBase64", &JSImage::setBase64);
    c->addMethod("getImageID", &JSImage::getImageID);
    c->addMethod("setSrc", &JSImage::setSrc);
    c->addMethod("getImageData", &JSImage::getImageData);
    c->addMethod("putBitmapData", &JSImage::putBitmapData);
    c->addMethod("putData", &JSImage::putData);
    c->addMethod("setPremultiplyAlpha", &JSImage::setPremultiplyAlpha);
    c->addMethod("syncRestoreResource", &JSImage::syncRestoreResource);
    c->addMethod("destroy", &JSImage::destroy);
    c->exportClass("quarnImage", nullptr);
}

int32_t JSImage::getWidth() const {
    return m_pImage ? m_pImage->getWidth() : 0;
}

int32_t JSImage::getHeight() const {
    return m_pImage ? m_pImage->getHeight() : 0;
}

// The poster is captured now, so later steps go to the runtime that was current when the load
// began. Without a runtime the target is null and postToJS drops the task.
JSImage::Step JSImage::makeStep(const std::string& source, bool raw) {
    Step step;
    step.image = this;
    step.token = getCallbackRef();
    step.generation = m_nContextGeneration;
    step.target = JCScriptRuntime::s_JSRT ? JCScriptRuntime::s_JSRT->m_pPoster : nullptr;
    step.source = source;
    step.raw = raw;
    return step;
}

// Tests the token without touching step.image, so it may be called for an object that has already
// been collected. The generation must match exactly: a step made in generation 3 is refused once
// the counter reads 4.
bool JSImage::isLive(const Step& step) {
    if (step.token.expired()) return false;
    // An image of an ended context may outlive it; nothing of it runs in the next one.
    return tls::currentJSContext() && step.generation == JSCBindings::contextGeneration();
}

// Uses nothing but the step, so the decode worker can call it without knowing whether the image
// still exists.
void JSImage::postToJS(const Step& step, std::function<void()> task) {
    if (step.target) step.target->postToJS(std::move(task));
}

// The object is protected on the step from 0 to 1 and released by eventDelivered on the step from
// 1 to 0. With putData followed by setBase64 the count goes 0, 1, 2, and the release waits for the
// second event.
void JSImage::holdUntilEvent() {
    if (m_nPendingEvents++ == 0) retainJSObject();
}

// The release may let the collector take the object, so callers do this last and don't touch the
// image afterwards. The test for a positive count keeps an unmatched call from driving it below 0.
void JSImage::eventDelivered() {
    if (m_nPendingEvents > 0 && --m_nPendingEvents == 0) releaseJSObject();
}

// ---- loading from a URL ----

void JSImage::setSrc(const char* url) {
    if (!url) return;
    m_strSrc = url;
    downloadImage();
}

void JSImage::downloadImage() {
    // One download runs at a time per object. The flag drops when the download ends, before
    // decoding begins, so src can start a new load while earlier bytes are still being decoded.
    if (m_nLoading == 1) return;
    if (!m_pImage) {
        LOGW("JSImage::setSrc on a destroyed image");
        return;
    }
    JCFileResManager* manager = JCScriptRuntime::s_JSRT ? JCScriptRuntime::s_JSRT->m_pFileResMgr : nullptr;
    // Returning before the flag and the hold are set leaves nothing to undo.
    if (!manager) return;
    m_nLoading = 1;
    JCFileRes* res = manager->getRes(m_strSrc.c_str(), 0, 0);
    // The hold must precede the registrations: a ready resource runs onDownloadOK inside
    // setOnReadyCB, and that path counts on a hold being there to give back.
    holdUntilEvent();
    const Step step = makeStep(m_strSrc, false);
    // A resource already at hand answers inside the first registration.
    res->setOnReadyCB([step](JCResStateDispatcher* d) { onDownloadOK(step, static_cast<JCFileRes*>(d)); });
    res->setOnErrorCB([step](JCResStateDispatcher*, int32_t code) { onDownloadError(step, code); });
}

void JSImage::onDownloadOK(const Step& step, JCFileRes* res) {
    if (!isLive(step)) return;
    JSImage* self = step.image;
    self->m_nLoading = 0;
    // A missing or empty buffer is reported as error code 1, and the error task then gives back
    // the hold.
    if (!res || !res->m_pBuffer || res->length() <= 0) {
        onDownloadError(step, 1);
        return;
    }
    // destroy() ran during the download: no event is fired, but the hold still has to be given
    // back.
    if (!self->m_pImage) {
        self->eventDelivered();
        return;
    }
    // A local file is read again at a restore; other bytes may exist nowhere else.
    JCUrl url;
    // The scheme is taken from the resource's own URL, not from step.source. A URL that does not
    // parse counts as not local, so its bytes are kept.
    const bool local = url.parse(res->url().c_str()) && url.m_nScheme == JCUrl::FILE;
    // hold is false because downloadImage took one already; a second would leave the count above 0
    // after the event. step.source still names where these bytes came from if m_strSrc has changed
    // since.
    self->decodeBytes(res->m_pBuffer, size_t(res->length()), step.source, false, !local);
}

void JSImage::onDownloadError(const Step& step, int32_t code) {
    if (!isLive(step)) return;
    JSImage* self = step.image;
    self->m_nLoading = 0;
    postToJS(step, [step, code] {
        // The object or its context may have ended between the post and this run, so the first
        // check no longer counts.
        if (!isLive(step)) return;
        JSImage* image = step.image;
        LOGW("download image file error! %s\n", urlForLog(image->m_strSrc).c_str());
        image->m_OnError.callWithInt(code);
        image->eventDelivered();
    });
}

void JSImage::decodeBytes(std::shared_ptr<char[]> bytes, size_t length, const std::string& source, bool hold,
                          bool keep) {
    if (hold) holdUntilEvent();
    Step step = makeStep(source, false);
    // Copying the pointer before it is moved below lets the step and the decoder own the same
    // bytes, without duplicating them.
    if (keep) {
        step.encoded = bytes;
        step.encodedLength = length;
    }
    decodeImageAsync(std::move(bytes), length, [step](BitmapData bitmap, ImagePixelCharge charge) {
        onDecodeEnd(step, std::move(bitmap), std::move(charge));
    });
}

void JSImage::onDecodeEnd(const Step& step, BitmapData bitmap, ImagePixelCharge charge) {
    // The worker thread: it only hands the bitmap on (freed with the task if it is dropped,
    // and its charge given back with it).
    struct Held {
        BitmapData bitmap;
        ImagePixelCharge charge;
    };
    // The shared holder lets the posted task be copied while its copies refer to one bitmap and
    // one charge.
    auto held = std::make_shared<Held>(Held{std::move(bitmap), std::move(charge)});
    postToJS(step, [step, held] { onDecodeEndInJSThread(step, held->bitmap, held->charge); });
}

void JSImage::onDecodeEndInJSThread(const Step& step, BitmapData& bitmap, ImagePixelCharge& charge) {
    if (!isLive(step)) return;
    JSImage* self = step.image;
    JCImage* image = self->m_pImage.get();
    if (!image) {
        self->eventDelivered();
        return;
    }
    // A bitmap without a size or pixels marks a failed decode. In that case the record's earlier
    // source and kept bytes stay as they were.
    const bool ok = bitmap.m_nWidth > 0 && bitmap.m_nHeight > 0 && bitmap.m_pImageData;
    {
        // The renderer sees the new pixels and the place to reload them from together.
        auto guard = image->lock();
        image->takeBitmapData(std::move(bitmap), std::move(charge));
        if (ok) {
            image->setSource(step.source, step.raw);
            image->keepEncodedBytes(step.encoded, step.encodedLength);
        }
    }
    postToJS(step, [step, ok] { onLoaded(step, ok); });
}

// The common end of decoded loads and of putBitmapData, which arrives here with ok set to true.
void JSImage::onLoaded(const Step& step, bool ok) {
    if (!isLive(step)) return;
    JSImage* self = step.image;
    if (!self->m_pImage) {
        self->eventDelivered();
        return;
    }
    // A failure leaves m_nComplete alone: 0 if nothing has loaded yet, 1 after an earlier success.
    if (!ok) {
        self->m_OnError.callWithInt(500);
        self->eventDelivered();
        return;
    }
    // Counted once, at the first load; later loads only replace the pixels.
    if (self->m_nComplete == 0) JCMemorySurvey::getInstance()->newClass("image", kSurveySize, self);
    // The renderer entry and the flag come before onload, so the handler reads complete as true
    // and can call getImageData, which needs m_nComplete to be 1.
    self->setImageToRender();
    self->m_nComplete = 1;
    self->m_OnLoad.callNoArgs();
    self->eventDelivered();
}

// ---- the render side ----

void JSImage::setImageToRender() {
    // A record the renderer already has takes new pixels in place; it is entered only once.
    if (m_bInRender || !m_pImage || m_nID < 0) return;
    if (m_nContextGeneration != JSCBindings::contextGeneration()) return;
    JCQuarnRender* render = JCQuarnRender::instance();
    JCImageManager* images = render ? render->imageManager() : nullptr;
    if (!images) return;
    JCFrameCommandBuffers& frames = render->frameBuffers();
    uint8_t* encoder = nullptr;
    size_t length = 0;
    if (frames.threadMode() == 2) rootEncoder(&encoder, &length);
    frames.setImageToRender(*images, m_nID, m_pImage.get(), encoder, length);
    // In mode 2 the entry travels as a command and can't be confirmed here, so it is taken as
    // made. Otherwise the manager is asked whether the id maps to this record; if not, the flag
    // stays false and the next load tries again.
    m_bInRender = frames.threadMode() == 2 || images->getImage(m_nID) == m_pImage.get();
}

void JSImage::postDeleteImage() {
    if (!m_pImage || m_nID < 0) return;
    // The id may already belong to an image of the next context.
    if (m_nContextGeneration != JSCBindings::contextGeneration()) return;
    if (JCQuarnRender* render = JCQuarnRender::instance()) render->frameBuffers().postDeleteImage(m_nID);
}

// Loads in flight are not cancelled. Their later steps find a null record, give back the hold and
// end without onload.
void JSImage::destroy() {
    if (!m_pImage) return;
    // This must come before the reset, because postDeleteImage does nothing once m_pImage is null.
    postDeleteImage();
    // The id is queued for deletion and may soon name another image: forget both.
    m_pImage.reset();
    m_bInRender = false;
}

void JSImage::setPremultiplyAlpha(bool flag) {
    if (!m_pImage || m_nID < 0 || m_nContextGeneration != JSCBindings::contextGeneration()) return;
    JCQuarnRender* render = JCQuarnRender::instance();
    JCImageManager* images = render ? render->imageManager() : nullptr;
    if (!images) return;
    JCFrameCommandBuffers& frames = render->frameBuffers();
    if (frames.threadMode() != 2) {
        // The change is made directly, and just when the manager's entry for this id is this
        // record.
        if (images->getImage(m_nID) == m_pImage.get()) m_pImage->setPremultiplyAlpha(flag);
        return;
    }
    uint8_t* encoder = nullptr;
    size_t length = 0;
    rootEncoder(&encoder, &length);
    // In mode 2 the change goes by id as a command, behind the script commands already in the
    // encoder.
    frames.postImagePremultiplyAlpha(m_nID, flag, encoder, length);
}

// ---- content from script ----

std::string JSImage::writeRestoreFile(const void* bytes, size_t length) {
    const std::string folder = appCachePath();
    char path[1024];
    // Id 12 with serial 40 gives 12_40.QuilletImg. A later load by the same object writes over its
    // own file.
    const int n = std::snprintf(path, sizeof path, "%s/%d_%u.QuilletImg", folder.c_str(), m_nID, m_nSerial);
    // snprintf returns the length it needed, so 1024 or more means the path was cut, and a cut
    // path could name some other file.
    if (n < 0 || size_t(n) >= sizeof path) {
        LOGE("JSImage: the restore-file path is too long");
        return {};
    }
    // The error code is not tested: if the folder is missing, the write below fails and is logged.
    boost::system::error_code ec;
    boost::filesystem::create_directories(folder, ec);
    if (!writeRestoreBytes(path, bytes, length)) LOGE("JSImage: can't write the restore file %s", path);
    if (m_pImage) m_pImage->setRestoreFile(path);
    return path;
}

void JSImage::putBitmapData(JSBufferArg buffer, int32_t width, int32_t height) {
    pushBitmapData(buffer, width, height);
}

// The refusals down to the allocation log a line and fire no event, and they leave the earlier
// pixels and source untouched.
void JSImage::pushBitmapData(JSBufferArg buffer, int32_t width, int32_t height) {
    char* bytes = nullptr;
    int32_t length = 0;
    if (!buffer.take(&bytes, &length)) {
        LOGE("JSImage::pushBitmapData param is not an ArrayBuffer!");
        return;
    }
    // The product is taken in 64 bits, since 65536 x 65536 would wrap to 0 in 32. A 100 x 50 image
    // needs at least 20000 bytes, and surplus bytes are ignored. Testing the pixel cap before
    // forming pixels * 4 keeps that product in range too.
    const int64_t pixels = int64_t(width) * int64_t(height);
    if (width <= 0 || height <= 0 || pixels > kMaxImagePixels || int64_t(length) < pixels * 4) {
        LOGE("JSImage::pushBitmapData array buffer size < width * height * 4");
        return;
    }
    if (!imageSizeAllowed(width, height)) {
        LOGE("JSImage::pushBitmapData %dx%d is larger than any texture", width, height);
        return;
    }
    if (!m_pImage) {
        LOGW("JSImage::putBitmapData on a destroyed image");
        return;
    }
    ImagePixelCharge charge;
    // The budget is charged before the allocation, so an image over it is refused without taking
    // the memory.
    if (!charge.reserve(uint64_t(pixels) * 4)) {
        LOGE("JSImage::pushBitmapData the decoded images are over their memory budget");
        return;
    }
    BitmapData bitmap;
    if (!bitmap.resize(width, height, 32, m_pImage->getImageType())) {
        LOGE("JSImage::pushBitmapData out of memory");
        return;
    }
    std::memcpy(bitmap.m_pImageData.get(), bytes, size_t(pixels * 4));
    m_strSrc = writeRestoreFile(bytes, size_t(pixels * 4));
    {
        auto guard = m_pImage->lock();
        m_pImage->takeBitmapData(std::move(bitmap), std::move(charge));
        m_pImage->setSource(m_strSrc, true);
    }
    // No decoding is needed, but onload is still posted rather than called from here, so the
    // object needs a hold as in the other loads.
    holdUntilEvent();
    const Step step = makeStep(m_strSrc, true);
    postToJS(step, [step] { onLoaded(step, true); });
}

void JSImage::putData(JSBufferArg buffer) {
    char* bytes = nullptr;
    int32_t length = 0;
    if (!buffer.take(&bytes, &length)) {
        LOGE("JSImage::putData param is not an ArrayBuffer!");
        return;
    }
    if (length <= 0) return;
    if (!m_pImage) {
        LOGW("JSImage::putData on a destroyed image");
        return;
    }
    // nothrow turns a failed allocation into a null pointer, tested below, instead of an
    // exception.
    std::shared_ptr<char[]> copy(new (std::nothrow) char[size_t(length)]);
    if (!copy) return;
    // Decoding goes on after this call returns, so it works on a copy that does not depend on the
    // script's buffer.
    std::memcpy(copy.get(), bytes, size_t(length));
    // The file is written before the copy is moved into the decoder. From here on src reads as the
    // restore file's path.
    m_strSrc = writeRestoreFile(copy.get(), size_t(length));
    decodeBytes(std::move(copy), size_t(length), m_strSrc, true);
}

void JSImage::setBase64(const char* text) {
    if (!text) return;
    if (!m_pImage) {
        LOGW("JSImage::setBase64 on a destroyed image");
        return;
    }
    size_t length = 0;
    uint8_t* decoded = base64Decode(text, std::strlen(text), &length);
    // The deleter casts back to uint8_t so that delete[] sees the type base64Decode returned.
    std::shared_ptr<char[]> bytes(reinterpret_cast<char*>(decoded),
                                  [](char* p) { delete[] reinterpret_cast<uint8_t*>(p); });
    // Text that does not decode is not dropped here: it goes on as zero bytes along the same path
    // as other content.
    if (!decoded) length = 0;
    m_strSrc = writeRestoreFile(bytes.get() ? bytes.get() : "", length);
    decodeBytes(std::move(bytes), length, m_strSrc, true);
}

// ---- reading pixels back ----

JSValueRef JSImage::getImageData(int32_t x, int32_t y, int32_t w, int32_t h) {
    JSContextRef ctx = tls::currentJSContext();
    if (m_nComplete != 1 || !m_pImage) return JSValueMakeNull(ctx);
    // Held until the return, so the pixels can't be replaced under the lock while they are being
    // copied.
    auto guard = m_pImage->lock();
    // The sums are taken in 64 bits: with x = 10 and w = 2147483647 a 32-bit sum would overflow
    // and could slip past the limit.
    auto inside = [&](int64_t width, int64_t height) {
        return x >= 0 && y >= 0 && w > 0 && h > 0 && x < width && y < height && int64_t(x) + w <= width &&
               int64_t(y) + h <= height;
    };
    if (!inside(m_pImage->getWidth(), m_pImage->getHeight())) return JSValueMakeNull(ctx);
    // The restore is tried just when the pixels are no longer in memory.
    if (!m_pImage->pixels() && !m_pImage->gpuRestoreRes()) return JSValueMakeNull(ctx);
    // A restore may have brought back another size.
    const int64_t width = m_pImage->getWidth(), height = m_pImage->getHeight();
    const uint8_t* pixels = m_pImage->pixels();
    if (!pixels || !inside(width, height) || m_pImage->pixelBytes() < uint64_t(width * height * 4))
        return JSValueMakeNull(ctx);
    if (x == 0 && y == 0 && w == width && h == height)
        return createJSArrayBuffer(pixels, int32_t(width * height * 4));
    const size_t rowBytes = size_t(w) * 4;
    std::vector<uint8_t> out(rowBytes * size_t(h));
    // Copies the rectangle row by row. In an image 10 wide, x = 2, y = 3 and w = 4 start at byte
    // (3 * 10 + 2) * 4 = 128 and take 16 bytes per row.
    for (int32_t r = 0; r < h; ++r)
        std::memcpy(out.data() + size_t(r) * rowBytes, pixels + ((int64_t(y) + r) * width + x) * 4, rowBytes);
    return createJSArrayBuffer(out.data(), int32_t(out.size()));
}

} // namespace orva
