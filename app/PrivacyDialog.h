// PrivacyDialog: the consent the user gives once before the engine may start. Agreeing
// stores "PRIVACY_AGREE_MARK" in the user defaults at once and runs the agree block;
// refusing ends the process (status 0) and stores nothing, so the dialog comes back at the
// next launch. Taps outside it do nothing. Main thread only.
#pragma once

#include "app/DialogBase.h"

#include <functional>

namespace orva::app {

class PrivacyDialog : public DialogBase {
public:
    static constexpr const char* kAgreeMark = "PRIVACY_AGREE_MARK";

    explicit PrivacyDialog(host::DialogRect mainView);

    void show(std::function<void()> agreeBlock);
    void agreeBtnTouchUp();
    void refuseBtnTouchUp();
    // The consent text with its two linked ranges.
    static host::DialogElement buildContent(const host::DialogRect& frame);

protected:
    void onButton(const std::string& buttonId) override;

private:
    std::function<void()> m_fAgreeBlock;
};

} // namespace orva::app
