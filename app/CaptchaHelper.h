// Captcha: the two human checks before sensitive actions, answered to the script with
// oTj_Ct4_Ok / oTj_Ct4_Err. The native check goes through the captcha kit (CaptchaKit, another
// firm's kit behind this interface; none in this build unless one is installed); the web check
// shows the packaged page index.html in a dialog with a web view and takes the page's
// "onSuccess" message, only from the main frame of that page. The captcha id is a setting,
// never logged. Main thread only.
#pragma once

#include "app/AppServices.h"
#include "app/DialogBase.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orva::app {

struct Captcha4SessionConfiguration {
    bool backgroundUserInteractionEnable = true;
};

struct Captcha4Error {
    std::optional<std::string> code;
    std::optional<std::string> msg;
    std::optional<nlohmann::json> desc;
};

class Captcha4Session;

class Captcha4SessionTaskDelegate {
public:
    virtual ~Captcha4SessionTaskDelegate() = default;
    virtual void didReceive(Captcha4Session& session, const std::string& status,
                            const nlohmann::json& result) = 0;
    virtual void didReceiveError(Captcha4Session& session, const Captcha4Error& error) = 0;
};

// The kit's session: verify() shows its check over the app; every check ends in exactly one
// of the delegate's two calls, on the main thread.
class Captcha4Session {
public:
    virtual ~Captcha4Session() = default;
    virtual void setDelegate(Captcha4SessionTaskDelegate* delegate) = 0;
    virtual void verify() = 0;
};

class CaptchaKit {
public:
    virtual ~CaptchaKit() = default;
    virtual std::unique_ptr<Captcha4Session>
    sessionWithCaptchaID(const std::string& captchaId, const Captcha4SessionConfiguration& configuration) = 0;
};

// A message a page posted through a script message handler, with the frame it came from.
struct ScriptMessage {
    std::string name;
    nlohmann::json body;
    bool isMainFrame = false;
    std::string frameUrl; // the URL of the frame's document
};

class CaptchaDialog final : public DialogBase {
public:
    // The user script injected at document end into the main frame.
    static const char* const kViewportScript;

    explicit CaptchaDialog(host::DialogRect frame);
    void setEncryptIdWithId(const std::string& encryptId) { m_strEncryptId = encryptId; }
    // Sets the dialog up the first time it is in a window.
    void didMoveToWindow();
    void userContentControllerDidReceiveScriptMessage(const ScriptMessage& message);
    void canceled() override;
    void setContentHeight(double height);

    bool isViewReady() const { return m_bIsViewReady; }
    // The page loaded, "" when none was.
    const std::string& pageUrl() const { return m_strPageUrl; }
    const host::DialogRect& webViewFrame() const { return m_webViewFrame; }
    const std::vector<std::string>& messageHandlerNames() const { return m_vHandlerNames; }

private:
    bool isFromPackagedPage(const ScriptMessage& message) const;

    bool m_bIsViewReady = false;
    std::string m_strEncryptId;
    std::string m_strPageUrl;
    std::string m_strPageFile; // the page's file URL without its query
    host::DialogRect m_webViewFrame;
    std::vector<std::string> m_vHandlerNames;
};

class CaptchaHelper final : public CaptchaService, public Captcha4SessionTaskDelegate {
public:
    static CaptchaHelper& sharedInstance();

    // The kit the sessions come from; none means no native check.
    void setKit(CaptchaKit* kit) { m_pKit = kit; }

    void initClient() override;
    void verifyCaptcha() override;
    void showCaptchaDialog(const std::string& encryptedSceneId) override;

    void didReceive(Captcha4Session& session, const std::string& status,
                    const nlohmann::json& result) override;
    void didReceiveError(Captcha4Session& session, const Captcha4Error& error) override;
    void onVerifySuccess(const std::string& json);
    void onVerifyFailed(const std::string& json);

    Captcha4Session* captchaSession() const { return m_pCaptchaSession.get(); }
    // The web dialogs that are open, oldest first.
    std::vector<std::shared_ptr<CaptchaDialog>> openDialogs();

private:
    CaptchaKit* m_pKit = nullptr;
    std::unique_ptr<Captcha4Session> m_pCaptchaSession;
    std::vector<std::weak_ptr<CaptchaDialog>> m_vDialogs;
};

} // namespace orva::app
