// JSTextBitmapInfo: the script class "_textBitmap", one text bitmap made by the text canvas
// (JSTextMemoryCanvas::getTextBitmapData): its width, height and, on each read of `data`, a
// copy of width x height RGBA bytes from the canvas's text buffer as it is at that moment.
// It keeps the buffer alive, so a bitmap that outlives its canvas still reads valid memory.
#pragma once

#include "core/bindings/JSObjNode.h"
#include "core/bindings/JsObjBase.h"

#include <JavaScriptCore/JavaScript.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace orva {

class JSTextBitmapInfo : public JsObjBase, public JSObjNode {
public:
    static const JSObjClassInfo s_ClassInfo;

    JSTextBitmapInfo();
    JSTextBitmapInfo(int32_t width, int32_t height, std::shared_ptr<uint8_t[]> pixels, size_t capacity);
    ~JSTextBitmapInfo() override;

    // Registers the class "_textBitmap" in the current context.
    static void exportJS();

    int32_t getWidth() const { return m_nWidth; }
    int32_t getHeight() const { return m_nHeight; }
    JSValueRef getData() const;

private:
    int32_t m_nWidth = 0;
    int32_t m_nHeight = 0;
    std::shared_ptr<uint8_t[]> m_pPixels;
    size_t m_nCapacity = 0;
};

} // namespace orva
