/*
 * Sets and clears m_bIgnoreCurEvent on the runtime, if there is one; keyboardWasShownEnd has to
 * follow keyboardWasShown or the flag stays set.
 */
#include "platform/ios/OrvaEditBoxDelegate.h"

#include "core/quarnRuntime.h"

namespace orva {

void OrvaEditBoxDelegate::keyboardWasShown() {
    if (m_pRuntime) m_pRuntime->m_bIgnoreCurEvent = true;
}

void OrvaEditBoxDelegate::keyboardWasShownEnd() {
    if (m_pRuntime) m_pRuntime->m_bIgnoreCurEvent = false;
}

void OrvaEditBoxDelegate::orientChange(int32_t orientation) {
    m_nPreOrientation = m_nOrientation;
    m_nOrientation = orientation;
}

} // namespace orva
