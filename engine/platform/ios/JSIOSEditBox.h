// JSIOSEditBox: the native object behind the script class "QuarnInput". It keeps its own copy
// of what the script set and turns each change into an edit-box command posted to the main
// thread, where the one shared OrvaEditBox applies it. The box the script focused last
// receives the keyboard bar's "input" and "enter" events (on the JS thread, with this = the
// box); a value set in this script frame reads back as set, later reads ask the native box.
#pragma once

#include "core/bindings/JSObjNode.h"
#include "core/bindings/JSValueHandle.h"
#include "core/bindings/JsObjBase.h"

#include <JavaScriptCore/JavaScript.h>

#include <cstdint>
#include <string>

namespace orva {

class JSIOSEditBox : public JsObjBase, public JSObjNode {
public:
    static const JSObjClassInfo s_ClassInfo;

    JSIOSEditBox();
    ~JSIOSEditBox() override;

    // Registers "QuarnInput" in the current context.
    static void exportJS();

    // Main thread: an event for the focused box, posted to the JS thread; nothing without one.
    static void onInput();
    static void onEnter();
    // The focused box, or null (JS thread).
    static JSIOSEditBox* focusedBox();

    void addEventListener(const char* name, JSValueRef function);
    int32_t getLeft() const { return m_nLeft; }
    int32_t getTop() const { return m_nTop; }
    int32_t getWidth() const { return m_nWidth; }
    int32_t getHeight() const { return m_nHeight; }
    float getOpacity() const { return m_fOpacity; }
    const char* getStyle() const { return m_sStyle.c_str(); }
    bool getVisible() const { return m_bVisible; }
    void setLeft(int32_t x);
    void setTop(int32_t y);
    void setWidth(int32_t w);
    void setHeight(int32_t h);
    void setOpacity(float opacity) { m_fOpacity = opacity; }
    void setValue(const char* value);
    std::string getValue();
    void setStyle(const char* style);
    void setVisible(bool visible);
    void focus();
    void blur();
    void setColor(const char* color);
    void setFontSize(int32_t size);
    void setPos(int32_t x, int32_t y);
    void setSize(int32_t w, int32_t h);
    void setCursorPosition(int32_t position);
    void setScale(float sx, float sy);
    void setMaxLength(int32_t length);
    void setType(const char* type);
    void setNumberOnly(bool on);
    void setRegular(const char* pattern);
    void setFont(const char*) {}
    void setMultiAble(bool on);
    void setForbidEdit(bool on);
    bool getForbidEdit() const { return m_bForbidEdit; }
    void setReturnKeyType(int32_t type);
    void setKeyboardType(int32_t type);
    void setPadding(int32_t, int32_t, int32_t, int32_t) {}
    void setPrompt(const char* prompt);

private:
    static void post(bool enter);

    int32_t m_nLeft = 0;
    int32_t m_nTop = 0;
    int32_t m_nWidth = 0;
    int32_t m_nHeight = 0;
    int32_t m_nValueFrame = 0;
    bool m_bVisible = false;
    float m_fOpacity = 1.0f;
    int32_t m_nFontSize = 12;
    float m_fScaleX = 1.0f;
    float m_fScaleY = 1.0f;
    std::string m_sStyle;
    std::string m_sValue;
    bool m_bForbidEdit = false;
    JSValueHandle m_InputListener;
    JSValueHandle m_EnterListener;
    JSValueHandle m_EnterOutListener;
};

} // namespace orva
