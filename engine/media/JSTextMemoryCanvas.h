// JSTextMemoryCanvas: the native side of the global script object "_quarnTextCanvas", through
// which the game measures characters and gets bitmaps of text runs. It keeps the current font
// (a font text parsed once by FontInfoCache), the renderer (JCFreeTypeFontRender) with the
// fonts the game loaded, the system-font file (JCIOSFreeType) and a drawing scale. Bitmaps go
// to script as "_textBitmap" objects (JSTextBitmapInfo). One canvas per script context: a new
// context gets a new one, the old one goes with its context's wrapper. Script-given font
// paths are read only inside the app's folders (relative ones inside the package) and the
// system's font folders. Script thread only.
#pragma once

#include "core/bindings/JSCUtil.h"
#include "core/bindings/JSObjNode.h"
#include "core/bindings/JsObjBase.h"
#include "media/JCFreeTypeFontRender.h"

#include <JavaScriptCore/JavaScript.h>

#include <memory>
#include <string>

namespace orva {

class FontInfo;
class FontInfoCache;
class JCIOSFreeType;

class JSTextMemoryCanvas : public JsObjBase, public JSObjNode {
public:
    static const JSObjClassInfo s_ClassInfo;

    static JSTextMemoryCanvas* getInstance();
    static JSTextMemoryCanvas* peekInstance() { return s_pInstance; }
    // Before a new context's export: the earlier context's canvas is let go (deleted now when
    // no wrapper holds it, else by its wrapper's finaliser) and the singleton forgotten.
    static void releaseInstanceForNewContext();
    // Registers the singleton as "_quarnTextCanvas" in the current context.
    static void exportJS();

    ~JSTextMemoryCanvas() override;

    const std::string& getFont() const { return m_strFont; }
    void setFont(const char* text) { setFontInfo(text); }
    void setFontInfo(const char* text);
    JSValueRef measureChar(int32_t code);
    bool initFreeTypeDefaultFontFromFile(const char* path);
    bool initFreeTypeDefaultFontFromBuffer(JSBufferArg buffer);
    bool setFontFaceFromUrl(const char* name, const char* path);
    bool setFontFaceFromBuffer(const char* name, JSBufferArg buffer);
    bool removeFont(const char* name);
    JSValueRef getTextBitmapData(const char* text, int32_t color, int32_t strokeWidth, int32_t strokeColor);
    void scale(double x, double y);

    JCFreeTypeFontRender* renderer() const { return m_pRender.get(); }
    const FontInfo* currentFont() const { return m_pCurrentFont; }

private:
    JSTextMemoryCanvas();

    std::unique_ptr<FontInfoCache> m_pFontInfoCache;
    std::unique_ptr<JCFreeTypeFontRender> m_pRender;
    FontInfo* m_pCurrentFont = nullptr;
    std::string m_strFont;
    JCFreeTypeFontRender::TextBitmap m_Bitmap;
    std::unique_ptr<JCIOSFreeType> m_pIOSFreeType;
    double m_fScaleX = 1.0;
    double m_fScaleY = 1.0;

    static inline JSTextMemoryCanvas* s_pInstance = nullptr;
};

} // namespace orva
