/*
 * Measures and draws text for script through one shared canvas object and loads the fonts for it.
 * setFontInfo selects m_pCurrentFont through the font cache, and measureChar and getTextBitmapData
 * depend on it, so a font has to be set first. Drawing goes into the renderer's text buffer, which
 * the returned JSTextBitmapInfo objects share, so a later draw changes what an earlier result
 * reads. Font file names from script go through resolveFontPath.
 */
#include "media/JSTextMemoryCanvas.h"

#include "core/JCGlobalFunctions.h"
#include "core/JCLog.h"
#include "core/JCStringUtil.h"
#include "core/JCThreadLocals.h"
#include "core/bindings/JSCClass.h"
#include "host/Platform.h"
#include "media/FontInfoCache.h"
#include "media/JCIOSFreeType.h"
#include "media/JCSystemFonts.h"
#include "media/JSTextBitmapInfo.h"
#include "resource/JCIosFileSource.h"

#include <cstring>
#include <vector>

namespace orva {

namespace {

// Where a game's font file may be read from: a path relative to the package stays inside it;
// an absolute one lies in the app's folders or in a folder fontconfig reads fonts from. ""
// when refused.
std::string resolveFontPath(const char* path) {
    if (!path || !*path) return {};
    if (path[0] != '/') return JCIosFileSource(host::platform().packagePath).resolvePath(path);
    std::string resolved = resolveAppPath(path, false);
    if (!resolved.empty()) return resolved;
    // Walks the path piece by piece and refuses a piece that is exactly "..", so a path can't
    // climb out of a font folder it begins with. A name such as "..a" has length 3 and passes.
    for (const char* p = path; *p;) {
        const char* end = std::strchr(p, '/');
        if (!end) end = p + std::strlen(p);
        if (end - p == 2 && p[0] == '.' && p[1] == '.') return {};
        // Steps over the slash, or stays on the terminator so that the loop ends.
        p = *end ? end + 1 : end;
    }
    for (const std::string& folder : systemFontFolders())
        if (!folder.empty() && isPathInsideRoot(path, folder)) return path;
    return {};
}

void logRefusedFont() {
    LOGW(
        "JSTextMemoryCanvas: a font file outside the app's folders and the system's font folders is refused");
}

} // namespace

const JSObjClassInfo JSTextMemoryCanvas::s_ClassInfo =
    JSObjClassInfo::declare("JSTextMemoryCanvas", &JSObjNode::s_ClassInfo);

JSTextMemoryCanvas::JSTextMemoryCanvas()
    : m_pFontInfoCache(std::make_unique<FontInfoCache>()),
      m_pRender(std::make_unique<JCFreeTypeFontRender>()), m_pIOSFreeType(std::make_unique<JCIOSFreeType>()) {
    m_pClassInfo = &s_ClassInfo;
    m_pRender->setIOSFTInterface(m_pIOSFreeType.get());
    m_Bitmap.m_nWidth = JCFreeTypeFontRender::kMaxWidth;
    m_Bitmap.m_nHeight = JCFreeTypeFontRender::kMaxHeight;
    // A borrowed pointer into the renderer's buffer, valid while m_pRender lives.
    m_Bitmap.m_pPixels = m_pRender->textBuffer().get();
}

// m_pCurrentFont refers to the font cache and the renderer refers to m_pIOSFreeType, so both links
// are cut before their targets are destroyed.
JSTextMemoryCanvas::~JSTextMemoryCanvas() {
    m_pCurrentFont = nullptr;
    m_pFontInfoCache->clear();
    m_pRender->clearCustomFonts();
    m_pRender->setIOSFTInterface(nullptr);
    m_pIOSFreeType.reset();
    m_pFontInfoCache.reset();
    m_pRender.reset();
    // An older canvas may be deleted after a new one was made, so the pointer is cleared just when
    // it still names this object.
    if (s_pInstance == this) s_pInstance = nullptr;
}

JSTextMemoryCanvas* JSTextMemoryCanvas::getInstance() {
    if (!s_pInstance) s_pInstance = new JSTextMemoryCanvas();
    return s_pInstance;
}

// Clearing the pointer first makes the next getInstance build a new canvas, even when the old one
// has to wait for its wrapper.
void JSTextMemoryCanvas::releaseInstanceForNewContext() {
    JSTextMemoryCanvas* old = s_pInstance;
    s_pInstance = nullptr;
    // A wrapper of the ended context still refers to it and deletes it when finalised.
    if (old && !old->getJsObj()) delete old;
}

void JSTextMemoryCanvas::exportJS() {
    auto* c = JSCClass<JSTextMemoryCanvas>::getInstance();
    c->addProperty("font", &JSTextMemoryCanvas::getFont, &JSTextMemoryCanvas::setFont);
    c->addMethod("setFontInfo", &JSTextMemoryCanvas::setFontInfo);
    c->addMethod("measureChar", &JSTextMemoryCanvas::measureChar);
    c->addMethod("initFreeTypeDefaultFontFromFile", &JSTextMemoryCanvas::initFreeTypeDefaultFontFromFile);
    c->addMethod("initFreeTypeDefaultFontFromBuffer", &JSTextMemoryCanvas::initFreeTypeDefaultFontFromBuffer);
    c->addMethod("setFontFaceFromUrl", &JSTextMemoryCanvas::setFontFaceFromUrl);
    c->addMethod("setFontFaceFromBuffer", &JSTextMemoryCanvas::setFontFaceFromBuffer);
    c->addMethod("removeFont", &JSTextMemoryCanvas::removeFont);
    c->addMethod("_getTextBitmapData", &JSTextMemoryCanvas::getTextBitmapData);
    c->addMethod("scale", &JSTextMemoryCanvas::scale);
    c->exportClass("_quarnTextCanvas", getInstance());
}

void JSTextMemoryCanvas::setFontInfo(const char* text) {
    if (!text) return;
    m_strFont = text;
    // The result is kept as a raw pointer for later measuring and drawing. A null text returns
    // above and leaves the previous font selected.
    m_pCurrentFont = m_pFontInfoCache->getFontInfo(m_strFont.c_str());
}

JSValueRef JSTextMemoryCanvas::measureChar(int32_t code) {
    JSContextRef ctx = tls::currentJSContext();
    if (!ctx) return nullptr;
    int32_t width = 0;
    // With no font set the result still has a width, 0, so script can read the property either
    // way.
    if (m_pCurrentFont) {
        int32_t height = 0;
        m_pRender->measureChar(uint32_t(code), *m_pCurrentFont, &width, &height);
    } else {
        LOGW("JSMemoryCanvas::measureText 没有设置FontInfo");
    }
    JSObjectRef result = JSObjectMake(ctx, nullptr, nullptr);
    JSStringRef name = JSStringCreateWithUTF8CString("width");
    JSObjectSetProperty(ctx, result, name, JSValueMakeNumber(ctx, width), kJSPropertyAttributeNone, nullptr);
    // The created string is an owned reference and has to be given back once the property is set.
    JSStringRelease(name);
    return result;
}

// Takes a list separated by '|'. For "a.ttf|b.ttf|c.ttf" with b.ttf refused, a.ttf alone is passed
// on, and the result is false even if it loads.
bool JSTextMemoryCanvas::initFreeTypeDefaultFontFromFile(const char* path) {
    if (!path || !*path) return m_pRender->initDefaultFont("");
    // Each file of the list must be one a game may read; a refused one ends the list as a file
    // that does not open would.
    std::string list(path);
    std::vector<char*> pieces;
    // The pieces point into list, which therefore has to outlive the loop.
    splitString(list.data(), '|', pieces);
    std::string allowed;
    bool refused = false;
    for (char* piece : pieces) {
        if (!*piece) continue;
        const std::string resolved = resolveFontPath(piece);
        // A resolved path that itself contains '|' would be read as two files once joined, so it
        // is refused too.
        if (resolved.empty() || resolved.find('|') != std::string::npos) {
            logRefusedFont();
            refused = true;
            break;
        }
        if (!allowed.empty()) allowed += '|';
        allowed += resolved;
    }
    // Nothing allowed and nothing refused means the text held just separators; it is passed on as
    // it is.
    if (allowed.empty()) return refused ? false : m_pRender->initDefaultFont(path);
    return m_pRender->initDefaultFont(allowed.c_str()) && !refused;
}

bool JSTextMemoryCanvas::initFreeTypeDefaultFontFromBuffer(JSBufferArg buffer) {
    uint8_t* bytes = nullptr;
    int32_t length = 0;
    if (!buffer.take(&bytes, &length) || !bytes || length <= 0) return false;
    return m_pRender->initDefaultFontFromBuffer(bytes, size_t(length));
}

bool JSTextMemoryCanvas::setFontFaceFromUrl(const char* name, const char* path) {
    if (!name || !path) return false;
    const std::string resolved = resolveFontPath(path);
    if (resolved.empty()) {
        logRefusedFont();
        return false;
    }
    // The renderer is given the resolved path, so the file it opens is the one that was checked.
    return m_pRender->setFontFaceFromUrl(name, resolved.c_str());
}

bool JSTextMemoryCanvas::setFontFaceFromBuffer(const char* name, JSBufferArg buffer) {
    if (!name) return false;
    uint8_t* bytes = nullptr;
    int32_t length = 0;
    if (!buffer.take(&bytes, &length) || !bytes || length <= 0) return false;
    return m_pRender->setFontFaceFromBuffer(name, bytes, size_t(length));
}

bool JSTextMemoryCanvas::removeFont(const char* name) {
    return m_pRender->removeFont(name);
}

JSValueRef JSTextMemoryCanvas::getTextBitmapData(const char* text, int32_t color, int32_t strokeWidth,
                                                 int32_t strokeColor) {
    if (m_pCurrentFont) {
        // The width is taken as unsigned: any negative width draws the widest stroke.
        m_pRender->drawTextToBitmap(text, m_Bitmap, color, *m_pCurrentFont, uint32_t(strokeWidth),
                                    strokeColor, m_fScaleX, m_fScaleY);
    } else {
        // Without a font the result is a single transparent pixel, 1 x 1 x 4 = 4 zeroed bytes.
        m_Bitmap.m_nWidth = 1;
        m_Bitmap.m_nHeight = 1;
        std::memset(m_Bitmap.m_pPixels, 0, 4);
    }
    auto* info = new JSTextBitmapInfo(m_Bitmap.m_nWidth, m_Bitmap.m_nHeight, m_pRender->textBuffer(),
                                      JCFreeTypeFontRender::kTextBufferSize);
    JSObjectRef object = JSCClass<JSTextBitmapInfo>::getInstance()->transferObjPtrToJS(info);
    // The wrapper takes over info when the transfer succeeds; otherwise it still belongs to this
    // call and is deleted here.
    if (!object) {
        delete info;
        return nullptr;
    }
    return object;
}

// The factors apply to later draws. measureChar does not pass them on, so measured widths don't
// reflect them.
void JSTextMemoryCanvas::scale(double x, double y) {
    m_fScaleX = x;
    m_fScaleY = y;
}

} // namespace orva
