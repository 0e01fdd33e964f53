// OrvaEditBox: the one native edit box that every script QuarnInput shares. It keeps the
// input state the script's commands set (value, placeholder, filters, password, multi-line,
// keys) and owns the keyboard bar (UIKeyboardTopView) that shows the text control over the
// keyboard; position, size, colour, text size and visibility are accepted and ignored, as
// the bar lays itself out. Made by quarnRuntime; main thread only, except the value, which
// the JS thread reads as a whole copy under the value lock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>

namespace orva {

namespace host {
class GLView;
}

class OrvaEditBoxDelegate;
class UIKeyboardTopView;

class OrvaEditBox {
public:
    // Longest value or placeholder kept, in UTF-16 units; longer texts are cut.
    static constexpr size_t kMaxTextUnits = 65536;
    // Longer patterns are not compiled (so they refuse nothing).
    static constexpr size_t kMaxPatternLength = 1024;
    // The pattern is run over inserted pieces up to this many characters; a longer piece is
    // refused while a pattern is set, as the matcher's time grows with the text.
    static constexpr size_t kMaxTestedLength = 4096;

    // The parent view holds the bar; the screen size (points) lays the bar out once.
    OrvaEditBox(host::GLView* parentView, OrvaEditBoxDelegate* delegate, float screenRatio,
                int screenWidthPoints, int screenHeightPoints);
    ~OrvaEditBox();
    OrvaEditBox(const OrvaEditBox&) = delete;
    OrvaEditBox& operator=(const OrvaEditBox&) = delete;

    void createKeyboardTopView();

    // Any thread: the value is handed over whole.
    void setValue(const std::string& value);
    // Without U+2006, the space the platform's Chinese keyboards put between syllables.
    std::string getValue() const;

    void setPlaceholder(const std::string& text);
    const std::string& getPlaceholder() const { return m_sPlaceholder; }
    void setMaxLength(int32_t length) { m_nMaxLength = length; }
    int32_t getMaxLength() const { return m_nMaxLength; }
    void setPasswordType(bool on) { m_bPassword = on; }
    bool isPassword() const { return m_bPassword; }
    void setNumberOnly(bool on) { m_bNumberOnly = on; }
    bool isNumberOnly() const { return m_bNumberOnly; }
    void setForbidEdit(bool on) { m_bForbidEdit = on; }
    bool isFOrbidEdit() const { return m_bForbidEdit; }
    void setMultiAble(bool on) { m_bMultiable = on; }
    bool isMultiable() const { return m_bMultiable; }
    void setReturnKeyType(int type) { m_returnKeyType = type; }
    int64_t getReturnKeyType() const { return m_returnKeyType; }
    void setKeyboardType(int type) { m_keyboardType = type; }
    int64_t getKeyboardType() const { return m_keyboardType; }

    // Compiled case-insensitively; a pattern that does not compile (one with a back-reference
    // included) leaves none.
    void setRegular(const std::string& pattern);
    bool hasCompiledRegular() const { return m_pRegular.has_value(); }
    // True without a pattern or a compiled expression; else when the expression matches
    // somewhere in the text.
    bool IsInputValid(const std::u32string& text) const;

    void setFocus(bool focus);

    // The bar lays itself out over the keyboard: these change nothing.
    void setPosX(int) {}
    void setPosY(int) {}
    void setWidth(int) {}
    void setHeight(int) {}
    void setTextSize(int) {}
    void setTextColor(float, float, float) {}
    void setVisible(bool) {}
    void setLayoutParams() {}

    UIKeyboardTopView* keyboardTopView() { return m_keyboardTopView.get(); }
    host::GLView* parentView() const { return m_pParentView; }

private:
    host::GLView* m_pParentView;
    int m_nScreenWidth;
    int m_nScreenHeight;
    mutable std::mutex m_ValueMutex;
    std::string m_pValue;
    std::string m_sPlaceholder;
    int32_t m_nMaxLength = -1;
    bool m_bForbidEdit = false;
    bool m_bNumberOnly = false;
    bool m_bMultiable = false;
    bool m_bPassword = false;
    std::optional<std::string> m_sRegular;
    std::optional<std::wregex> m_pRegular;
    int64_t m_returnKeyType = 9; // done
    int64_t m_keyboardType = 0;  // the default keyboard
    std::unique_ptr<UIKeyboardTopView> m_keyboardTopView;
};

} // namespace orva
