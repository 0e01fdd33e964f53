// JSImage: the script class "quarnImage", the game's image element, thin over one JCImage
// record and the image id allocated for it at construction. Setting src loads the file
// through the resource layer (JCFileResManager), decodes it on the "image decode" worker
// (decodeImageAsync), takes the pixels into the record on the JS thread, hands the record to
// the renderer (JCImageManager: directly in thread mode 1, render command 64 by id in mode 2)
// and calls onload; failures call onerror with a code (500 also for an image larger than any
// texture or one whose pixels would pass the decoded-image budget). Raw RGBA pixels, encoded bytes and
// Base64 text are kept in a restore file of this object's own so the pixels can come back
// after the renderer freed them. The object is protected from set-up of a load until its event is delivered;
// every asynchronous step holds only its liveness token and its context generation, so steps of a collected
// object, or of an ended context, do nothing.
#pragma once

#include "core/bindings/JSCUtil.h"
#include "core/bindings/JSObjNode.h"
#include "core/bindings/JSValueHandle.h"
#include "core/bindings/JsObjBase.h"
#include "resource/BitmapData.h"
#include "resource/JCImageIO.h"

#include <JavaScriptCore/JavaScript.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace orva {

class IQuarnThreadCmdMgr;
class JCFileRes;
class JCImage;
class JCImageManager;

class JSImage : public JsObjBase, public JSObjNode {
public:
    static const JSObjClassInfo s_ClassInfo;

    JSImage();
    ~JSImage() override;

    // Registers the class "quarnImage" in the current context.
    static void exportJS();

    int32_t getImageID() const { return m_nID; }
    int32_t getWidth() const;
    int32_t getHeight() const;
    const std::string& getSrc() const { return m_strSrc; }
    void setSrc(const char* url);
    JSValueRef getOnLoad() const { return m_OnLoad.getValue(); }
    void setOnLoad(JSValueRef value) { m_OnLoad.set(this, value); }
    JSValueRef getOnError() const { return m_OnError.getValue(); }
    void setOnError(JSValueRef value) { m_OnError.set(this, value); }
    JSValueRef getObj() const { return m_Obj.getValue(); }
    void setObj(JSValueRef value) { m_Obj.set(this, value); }
    bool getComplete() const { return m_nComplete != 0; }

    void setBase64(const char* text);
    JSValueRef getImageData(int32_t x, int32_t y, int32_t w, int32_t h);
    void putBitmapData(JSBufferArg buffer, int32_t width, int32_t height);
    void putData(JSBufferArg buffer);
    void setPremultiplyAlpha(bool flag);
    bool syncRestoreResource() { return false; }
    void destroy();

    // The record, for tests and the render side's view of this object; null after destroy.
    JCImage* image() const { return m_pImage.get(); }

private:
    // What an asynchronous step carries: checked before anything of it is touched.
    struct Step {
        JSImage* image = nullptr;
        std::weak_ptr<int> token;
        uint32_t generation = 0;
        IQuarnThreadCmdMgr* target = nullptr;
        // The content being loaded: where its bytes can be read again, and whether raw.
        std::string source;
        bool raw = false;
        // A download's bytes, kept by the record for a restore the resource layer can't serve.
        std::shared_ptr<char[]> encoded;
        size_t encodedLength = 0;
    };

    Step makeStep(const std::string& source, bool raw);
    static bool isLive(const Step& step);
    void downloadImage();
    static void onDownloadOK(const Step& step, JCFileRes* res);
    static void onDownloadError(const Step& step, int32_t code);
    static void onDecodeEnd(const Step& step, BitmapData bitmap, ImagePixelCharge charge);
    static void onDecodeEndInJSThread(const Step& step, BitmapData& bitmap, ImagePixelCharge& charge);
    static void onLoaded(const Step& step, bool ok);
    void setImageToRender();
    void postDeleteImage();
    void pushBitmapData(JSBufferArg buffer, int32_t width, int32_t height);
    // Formats this object's restore-file path and writes the bytes there; "" when it cannot.
    std::string writeRestoreFile(const void* bytes, size_t length);
    // hold: a new load whose event must keep the object alive (a URL load already holds it).
    // keep: a download whose bytes the record keeps for a restore (not a local file).
    void decodeBytes(std::shared_ptr<char[]> bytes, size_t length, const std::string& source, bool hold,
                     bool keep = false);
    static void postToJS(const Step& step, std::function<void()> task);
    // A load in flight keeps the object alive until its onload or onerror has been delivered:
    // a game that drops its only reference right after setting src still gets the event.
    void holdUntilEvent();
    void eventDelivered();

    JSValueHandle m_OnLoad;
    JSValueHandle m_OnError;
    JSValueHandle m_Obj;
    int32_t m_nComplete = 0;
    std::string m_strSrc;
    int32_t m_nLoading = 0;
    std::shared_ptr<JCImage> m_pImage;
    int32_t m_nID = -1;
    // The context this object belongs to; nothing reaches the renderer from another one.
    uint32_t m_nContextGeneration = 0;
    // Names this object's restore file, so successive owners of an id never share one.
    uint32_t m_nSerial = 0;
    bool m_bInRender = false;
    int32_t m_nPendingEvents = 0;
};

} // namespace orva
