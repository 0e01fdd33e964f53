/*
 * Passes the script's calls on to the shared native edit box and brings its keyboard events back
 * to the script. Most setters store the value and then issue a native command; sizes are scaled on
 * the way, positions are not. s_Focused, guarded by s_FocusMutex, links the two directions:
 * focus() fills it, blur() and the destructor clear it, and post() copies it for the JS thread to
 * check. Since the native box is shared, a setter writes to it whether or not its own box has the
 * focus.
 */
#include "platform/ios/JSIOSEditBox.h"

#include "core/JCColor.h"
#include "core/JCMemorySurvey.h"
#include "core/JCNumber.h"
#include "core/JCScriptRuntime.h"
#include "core/JCThreadLocals.h"
#include "core/bindings/JSCBindings.h"
#include "core/bindings/JSCClass.h"
#include "platform/ios/CToObjectC.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>

namespace orva {

namespace {

// The box whose events the keyboard bar delivers. Set and cleared on the JS thread, read on
// the main thread: the box itself is only touched back on the JS thread, once its token
// shows it is still alive and its context still runs.
struct FocusedBox {
    JSIOSEditBox* box = nullptr;
    // Weak, so that the focus record doesn't keep the token alive after its box has gone.
    std::weak_ptr<int> token;
    // The script context's generation at the time of focus(), compared again before a listener is
    // called.
    uint32_t generation = 0;
};
std::mutex s_FocusMutex;
FocusedBox s_Focused;

int32_t currentFrame() {
    JCScriptRuntime* runtime = JCScriptRuntime::s_JSRT;
    // The 0 given without a runtime is also the value getValue() takes for "nothing set", so such
    // a set is not read back from the copy.
    return runtime ? runtime->getFrameCount() : 0;
}

// float32 product truncated toward zero; out-of-range products saturate.
int32_t scaled(float scale, int32_t value) {
    return saturatingCast<int32_t>(scale * float(value));
}

} // namespace

const JSObjClassInfo JSIOSEditBox::s_ClassInfo =
    JSObjClassInfo::declare("JSIOSEditBox", &JSObjNode::s_ClassInfo);

JSIOSEditBox::JSIOSEditBox() {
    m_pClassInfo = &s_ClassInfo;
    resetCallbackRef();
    JCMemorySurvey::getInstance()->newClass("iOSEditBox", 208, this);
}

JSIOSEditBox::~JSIOSEditBox() {
    {
        std::lock_guard lock(s_FocusMutex);
        // Another box may have taken the focus since, and its record must stay.
        if (s_Focused.box == this) s_Focused = {};
    }
    JCMemorySurvey::getInstance()->releaseClass("iOSEditBox", this);
    m_InputListener.reset();
    m_EnterListener.reset();
    m_EnterOutListener.reset();
    // Lets the token expire, so an event still queued for this box returns before touching it.
    m_CallbackRef.reset();
}

void JSIOSEditBox::exportJS() {
    // Properties and methods of the same setting share one setter, so both ways keep the same copy
    // and send the same command.
    auto* c = JSCClass<JSIOSEditBox>::getInstance();
    c->addProperty("left", &JSIOSEditBox::getLeft, &JSIOSEditBox::setLeft);
    c->addProperty("top", &JSIOSEditBox::getTop, &JSIOSEditBox::setTop);
    c->addProperty("width", &JSIOSEditBox::getWidth, &JSIOSEditBox::setWidth);
    c->addProperty("height", &JSIOSEditBox::getHeight, &JSIOSEditBox::setHeight);
    c->addProperty("opacity", &JSIOSEditBox::getOpacity, &JSIOSEditBox::setOpacity);
    c->addProperty("style", &JSIOSEditBox::getStyle, &JSIOSEditBox::setStyle);
    c->addProperty("value", &JSIOSEditBox::getValue, &JSIOSEditBox::setValue);
    c->addProperty("visible", &JSIOSEditBox::getVisible, &JSIOSEditBox::setVisible);
    c->addMethod("addEventListener", &JSIOSEditBox::addEventListener);
    c->addMethod("setLeft", &JSIOSEditBox::setLeft);
    c->addMethod("setTop", &JSIOSEditBox::setTop);
    c->addMethod("setWidth", &JSIOSEditBox::setWidth);
    c->addMethod("setHeight", &JSIOSEditBox::setHeight);
    c->addMethod("setOpacity", &JSIOSEditBox::setOpacity);
    c->addMethod("setValue", &JSIOSEditBox::setValue);
    c->addMethod("getValue", &JSIOSEditBox::getValue);
    c->addMethod("setStyle", &JSIOSEditBox::setStyle);
    c->addMethod("setVisible", &JSIOSEditBox::setVisible);
    c->addMethod("focus", &JSIOSEditBox::focus);
    c->addMethod("blur", &JSIOSEditBox::blur);
    c->addMethod("setColor", &JSIOSEditBox::setColor);
    c->addMethod("setFontSize", &JSIOSEditBox::setFontSize);
    c->addMethod("setPos", &JSIOSEditBox::setPos);
    c->addMethod("setSize", &JSIOSEditBox::setSize);
    c->addMethod("setCursorPosition", &JSIOSEditBox::setCursorPosition);
    c->addMethod("setScale", &JSIOSEditBox::setScale);
    c->addMethod("setMaxLength", &JSIOSEditBox::setMaxLength);
    c->addMethod("setType", &JSIOSEditBox::setType);
    c->addMethod("setNumberOnly", &JSIOSEditBox::setNumberOnly);
    c->addMethod("setRegular", &JSIOSEditBox::setRegular);
    c->addMethod("setFont", &JSIOSEditBox::setFont);
    c->addMethod("setMultiAble", &JSIOSEditBox::setMultiAble);
    c->addMethod("setForbidEdit", &JSIOSEditBox::setForbidEdit);
    c->addMethod("getForbidEdit", &JSIOSEditBox::getForbidEdit);
    c->addMethod("setReturnKeyType", &JSIOSEditBox::setReturnKeyType);
    c->addMethod("setKeyboardType", &JSIOSEditBox::setKeyboardType);
    c->addMethod("setPadding", &JSIOSEditBox::setPadding);
    c->addMethod("setPrompt", &JSIOSEditBox::setPrompt);
    c->exportClass("QuarnInput", nullptr);
}

// The lock ends on return, so it doesn't protect the box itself: the pointer is only good on the
// JS thread, and only while the box lives.
JSIOSEditBox* JSIOSEditBox::focusedBox() {
    std::lock_guard lock(s_FocusMutex);
    return s_Focused.box;
}

void JSIOSEditBox::onInput() {
    post(false);
}

void JSIOSEditBox::onEnter() {
    post(true);
}

void JSIOSEditBox::post(bool enter) {
    FocusedBox focused;
    {
        std::lock_guard lock(s_FocusMutex);
        // The record is copied so that the lock is not held while the event is posted.
        focused = s_Focused;
    }
    JCScriptRuntime* runtime = JCScriptRuntime::s_JSRT;
    if (!focused.box || !runtime || !runtime->getThreadModel()) return;
    // The event belongs to the box focused when it was raised: if another box takes the focus
    // before this runs, the first one still gets it.
    runtime->getThreadModel()->post([focused, enter] {
        // A box of an ended context may still be waiting for its finalizer: its listeners
        // belong to a released context.
        if (!tls::currentJSContext() || focused.generation != JSCBindings::contextGeneration()) return;
        if (!focused.token.lock()) return;
        JSIOSEditBox* box = focused.box;
        (enter ? box->m_EnterListener : box->m_InputListener).callNoArgs();
    });
}

// Names must match exactly; a null or unknown name is ignored.
void JSIOSEditBox::addEventListener(const char* name, JSValueRef function) {
    if (!name) return;
    if (std::strcmp(name, "input") == 0)
        m_InputListener.set(this, function);
    else if (std::strcmp(name, "enter") == 0)
        m_EnterListener.set(this, function);
    else if (std::strcmp(name, "enterOut") == 0)
        m_EnterOutListener.set(this, function);
}

void JSIOSEditBox::setLeft(int32_t x) {
    m_nLeft = x;
    CToObjectCSetEditBoxX(x);
}

void JSIOSEditBox::setTop(int32_t y) {
    m_nTop = y;
    CToObjectCSetEditBoxY(y);
}

void JSIOSEditBox::setWidth(int32_t w) {
    m_nWidth = w;
    // The copy stays unscaled: at a scale of 1.5 a width of 101 is sent as 151, while getWidth()
    // still gives 101.
    CToObjectCSetEditBoxWidth(scaled(m_fScaleX, w));
}

void JSIOSEditBox::setHeight(int32_t h) {
    m_nHeight = h;
    CToObjectCSetEditBoxHeight(scaled(m_fScaleY, h));
}

void JSIOSEditBox::setValue(const char* value) {
    m_sValue = value ? value : "";
    CToObjectCSetEditBoxValue(m_sValue.c_str());
    // The command reaches the native box later, on the main thread, so the frame is noted to let
    // getValue() answer from the copy meanwhile.
    m_nValueFrame = currentFrame();
}

std::string JSIOSEditBox::getValue() {
    // A value set in frame 120 and read in frame 120 comes from the copy; read in frame 121 it
    // comes from the native box. 0 means that no set is waiting to be read.
    if (m_nValueFrame != 0 && m_nValueFrame == currentFrame()) {
        // The mark serves one read: the next one asks the native box, even in the same frame.
        m_nValueFrame = 0;
        return m_sValue;
    }
    m_nValueFrame = 0;
    // The native text replaces the copy, so what the user typed is picked up here.
    m_sValue = CToObjectCGetEditBoxValue();
    return m_sValue;
}

void JSIOSEditBox::setStyle(const char* style) {
    m_sStyle = style ? style : "";
    CToObjectCSetEditBoxStyle(m_sStyle.c_str());
}

void JSIOSEditBox::setVisible(bool visible) {
    m_bVisible = visible;
    CToObjectCSetEditBoxVisible(visible);
}

void JSIOSEditBox::focus() {
    {
        std::lock_guard lock(s_FocusMutex);
        // Recorded before the native command goes out, so an event that follows the focus finds
        // its box.
        s_Focused = {this, getCallbackRef(), JSCBindings::contextGeneration()};
    }
    CToObjectCSetEditBoxFocus();
}

void JSIOSEditBox::blur() {
    CToObjectCSetEditBoxBlur();
    std::lock_guard lock(s_FocusMutex);
    // Clears the record whichever box it names, as the native blur acts on the one shared box.
    s_Focused = {};
}

void JSIOSEditBox::setColor(const char* color) {
    CToObjectCSetEditBoxColor(int32_t(parseColorString(color)));
}

void JSIOSEditBox::setFontSize(int32_t size) {
    m_nFontSize = size;
    // The font follows the horizontal scale only, here and in setScale().
    CToObjectCSetEditBoxFontSize(scaled(m_fScaleX, size));
}

void JSIOSEditBox::setPos(int32_t x, int32_t y) {
    m_nLeft = x;
    m_nTop = y;
    CToObjectCSetEditBoxPos(x, y);
}

void JSIOSEditBox::setSize(int32_t w, int32_t h) {
    m_nWidth = w;
    m_nHeight = h;
    CToObjectCSetEditBoxSize(scaled(m_fScaleX, w), scaled(m_fScaleY, h));
}

void JSIOSEditBox::setCursorPosition(int32_t position) {
    CToObjectCSetEditBoxCursorPosition(position);
}

// Works from the unscaled copies, so repeated calls don't build up rounding errors: with the
// default font size of 12, a scale of 2 sends 24 and a later scale of 1 sends 12 again. Positions
// aren't scaled and need no resending.
void JSIOSEditBox::setScale(float sx, float sy) {
    m_fScaleX = sx;
    m_fScaleY = sy;
    CToObjectCSetEditBoxFontSize(scaled(sx, m_nFontSize));
    CToObjectCSetEditBoxSize(scaled(sx, m_nWidth), scaled(sy, m_nHeight));
}

void JSIOSEditBox::setMaxLength(int32_t length) {
    // No copy is kept here, so the script has no way to read the limit back from this object.
    CToObjectCSetEditBoxMaxLength(length);
}

void JSIOSEditBox::setType(const char* type) {
    // Any type other than "password", null included, turns password mode off.
    CToObjectCSetEditBoxPassword(type && std::strcmp(type, "password") == 0);
}

void JSIOSEditBox::setNumberOnly(bool on) {
    CToObjectCSetEditBoxNumberOnly(on);
}

void JSIOSEditBox::setRegular(const char* pattern) {
    CToObjectCSetEditBoxRegular(pattern);
}

void JSIOSEditBox::setMultiAble(bool on) {
    CToObjectCSetEditBoxMultiAble(on);
}

void JSIOSEditBox::setForbidEdit(bool on) {
    // The copy lets getForbidEdit() answer without asking the native box.
    m_bForbidEdit = on;
    CToObjectCSetEditBoxForbidEdit(on);
}

void JSIOSEditBox::setReturnKeyType(int32_t type) {
    CToObjectCSetEditBoxReturnKeyType(type);
}

void JSIOSEditBox::setKeyboardType(int32_t type) {
    CToObjectCSetEditBoxKeyboardType(type);
}

void JSIOSEditBox::setPrompt(const char* prompt) {
    // Passed on as given: unlike in setValue() and setStyle(), a null is not replaced by an empty
    // string.
    CToObjectCSetEditBoxPrompt(prompt);
}

} // namespace orva
