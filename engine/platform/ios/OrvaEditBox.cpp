#include "platform/ios/OrvaEditBox.h"

#include "core/JCLog.h"
#include "platform/ios/EditBoxText.h"
#include "platform/ios/UIKeyboardTopView.h"

namespace orva {

namespace {

// Valid UTF-8 cut to the edit box's longest text; anything else becomes empty.
std::string boundedText(const std::string& text) {
    std::u32string decoded;
    if (!decodeUtf8Strict(text, decoded)) return {};
    if (utf16Length(decoded) <= OrvaEditBox::kMaxTextUnits) return text;
    return encodeUtf8(cutToUtf16Units(decoded, OrvaEditBox::kMaxTextUnits));
}

} // namespace

OrvaEditBox::OrvaEditBox(host::GLView* parentView, OrvaEditBoxDelegate*, float, int screenWidthPoints,
                         int screenHeightPoints)
    : m_pParentView(parentView), m_nScreenWidth(screenWidthPoints), m_nScreenHeight(screenHeightPoints) {
    createKeyboardTopView();
}

OrvaEditBox::~OrvaEditBox() = default;

void OrvaEditBox::createKeyboardTopView() {
    m_keyboardTopView = std::make_unique<UIKeyboardTopView>(this, m_nScreenWidth, m_nScreenHeight);
    m_keyboardTopView->setHidden(true);
}

void OrvaEditBox::setValue(const std::string& value) {
    std::string kept = boundedText(value);
    std::lock_guard lock(m_ValueMutex);
    m_pValue.swap(kept);
}

std::string OrvaEditBox::getValue() const {
    std::string value;
    {
        std::lock_guard lock(m_ValueMutex);
        value = m_pValue;
    }
    // U+2006 is E2 80 86 in UTF-8.
    static const std::string kSixPerEmSpace = "\xE2\x80\x86";
    for (size_t at = value.find(kSixPerEmSpace); at != std::string::npos; at = value.find(kSixPerEmSpace, at))
        value.erase(at, kSixPerEmSpace.size());
    return value;
}

void OrvaEditBox::setPlaceholder(const std::string& text) {
    m_sPlaceholder = boundedText(text);
}

void OrvaEditBox::setRegular(const std::string& pattern) {
    m_sRegular = pattern;
    m_pRegular.reset();
    std::u32string decoded;
    if (!decodeUtf8Strict(pattern, decoded) || decoded.size() > kMaxPatternLength) return;
    // The matcher runs in its polynomial mode, so no pattern can make a search take
    // exponential time; that mode has no back-references, and a pattern using one does not
    // compile. The pattern is checked on its own first (balanced, so it cannot reach out of
    // the group below), then searched in one pass from the first character: a free prefix
    // stands for every start the search would try.
    const auto flags =
        std::regex_constants::ECMAScript | std::regex_constants::icase | std::regex_constants::__polynomial;
    const std::wstring own(decoded.begin(), decoded.end());
    try {
        std::wregex check(own, flags);
        m_pRegular.emplace(L"[\\s\\S]*?(?:" + own + L")", flags);
    } catch (const std::regex_error&) {
        m_pRegular.reset();
    }
}

bool OrvaEditBox::IsInputValid(const std::u32string& text) const {
    if (!m_sRegular || !m_pRegular) return true;
    if (text.size() > kMaxTestedLength) return false;
    try {
        return std::regex_search(std::wstring(text.begin(), text.end()), *m_pRegular,
                                 std::regex_constants::match_continuous);
    } catch (const std::regex_error&) {
        // Too complex to decide: the piece is not let in.
        return false;
    }
}

void OrvaEditBox::setFocus(bool focus) {
    if (m_keyboardTopView) m_keyboardTopView->setFocus(focus);
}

} // namespace orva
