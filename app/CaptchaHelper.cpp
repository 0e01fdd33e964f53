/*
 * Runs the two captcha checks and sends their outcome to the script. The native check asks the
 * kit's session to verify and gets its result through the delegate methods; the web check opens a
 * CaptchaDialog whose page answers with a script message. Both routes report through
 * onVerifySuccess() and onVerifyFailed(), which pass a JSON text to the bridge. initClient() has
 * to create the session before verifyCaptcha() can do anything, while the web check needs no kit.
 */
#include "app/CaptchaHelper.h"

#include "app/JSBridge.h"
#include "app/ServiceSettings.h"
#include "app/Utils.h"
#include "core/JCLog.h"
#include "host/Platform.h"

#include <boost/filesystem.hpp>

#include <cstring>

namespace orva::app {

namespace {

constexpr double kContentHeight = 430;

// The characters a URL may carry as they are (NSURL refuses the others).
bool isUrlText(const std::string& text) {
    // Control characters, the space, DEL and non-ASCII bytes fail, so a package path with a space
    // in it leaves the dialog without a page.
    for (unsigned char c : text) {
        if (c <= ' ' || c >= 0x7f) return false;
        if (std::strchr("\"<>\\^`{|}", c)) return false;
    }
    return true;
}

std::string fileUrl(const std::string& path) {
    return "file://" + path;
}

} // namespace

const char* const CaptchaDialog::kViewportScript =
    "var meta = document.createElement('meta'); meta.setAttribute('name', 'viewport'); "
    "meta.setAttribute('content', 'width=device-width'); "
    "document.getElementsByTagName('head')[0].appendChild(meta)";

CaptchaDialog::CaptchaDialog(host::DialogRect frame) : DialogBase("captcha", frame) {}

void CaptchaDialog::didMoveToWindow() {
    // Repeated calls must not add the web view and close button twice.
    if (m_bIsViewReady) return;
    const host::DialogRect main = windowSize();
    m_webViewFrame = {5, 30, main.width - 10, 370};
    m_vHandlerNames = {"onSuccess", "onBodyHeightChanged"};

    namespace fs = boost::filesystem;
    // With an error code passed in, a missing or unreadable page leaves m_strPageUrl empty instead
    // of throwing.
    boost::system::error_code ec;
    const fs::path page = fs::absolute(fs::path(host::platform().packagePath) / "index.html", ec);
    if (!ec && fs::is_regular_file(page, ec)) {
        const std::string url = fileUrl(page.string()) + "?" + "param=" + m_strEncryptId;
        if (isUrlText(url)) {
            m_strPageUrl = url;
            m_strPageFile = fileUrl(page.string());
        }
    }
    // Must precede the copy of m_webViewFrame into the element: it replaces the height 370 with
    // 430 and makes the window 470 high.
    setContentHeight(kContentHeight);
    host::DialogElement web;
    web.kind = host::DialogElement::Web;
    web.id = "webView";
    web.frame = m_webViewFrame;
    web.text = m_strPageUrl;
    addViewToMainView(std::move(web));
    showCloseBtn();
    setCloseOnTouchOutside(false);
    m_bIsViewReady = true;
}

void CaptchaDialog::setContentHeight(double height) {
    resizeWindow(windowSize().width, height + 40);
    m_webViewFrame.height = height;
}

bool CaptchaDialog::isFromPackagedPage(const ScriptMessage& message) const {
    // Without a loaded page m_strPageFile is empty and would equal an empty frame URL, so that
    // case is refused first.
    if (!message.isMainFrame || m_strPageFile.empty()) return false;
    // Cuts the query or fragment, so index.html?param=x is compared as index.html. With neither,
    // find_first_of() gives npos and substr() keeps the whole text.
    const std::string document = message.frameUrl.substr(0, message.frameUrl.find_first_of("?#"));
    return document == m_strPageFile;
}

void CaptchaDialog::userContentControllerDidReceiveScriptMessage(const ScriptMessage& message) {
    if (message.name != "onSuccess" || !message.body.is_string()) return;
    // A frame inside the page, or a page the web view was navigated to, cannot pass the check.
    if (!isFromPackagedPage(message)) {
        logInfo("[Captcha] a message not from the captcha page was ignored");
        return;
    }
    CaptchaHelper::sharedInstance().onVerifySuccess(message.body.get<std::string>());
    dismiss();
}

void CaptchaDialog::canceled() {
    // The script hears of a cancelled check as a failure with code -1.
    CaptchaHelper::sharedInstance().onVerifyFailed("{\"code\":\"-1\"}");
    DialogBase::canceled();
}

CaptchaHelper& CaptchaHelper::sharedInstance() {
    static CaptchaHelper s_helper;
    return s_helper;
}

void CaptchaHelper::initClient() {
    // Dropped before the kit check, so without a kit no old session remains and verifyCaptcha()
    // does nothing.
    m_pCaptchaSession.reset();
    if (!m_pKit) return;
    Captcha4SessionConfiguration configuration;
    configuration.backgroundUserInteractionEnable = false;
    m_pCaptchaSession = m_pKit->sessionWithCaptchaID(serviceSetting("captchaId"), configuration);
    if (m_pCaptchaSession) m_pCaptchaSession->setDelegate(this);
}

void CaptchaHelper::verifyCaptcha() {
    if (m_pCaptchaSession) m_pCaptchaSession->verify();
}

void CaptchaHelper::showCaptchaDialog(const std::string& encryptedSceneId) {
    auto dialog = std::make_shared<CaptchaDialog>(host::DialogRect{0, 0, 350, 40});
    dialog->setEncryptIdWithId(encryptedSceneId);
    dialog->showOnRoot();
    dialog->didMoveToWindow();
    // Held weakly, so this list doesn't keep a closed dialog alive; openDialogs() drops the
    // entries that are gone or no longer shown.
    m_vDialogs.push_back(dialog);
}

std::vector<std::shared_ptr<CaptchaDialog>> CaptchaHelper::openDialogs() {
    std::vector<std::shared_ptr<CaptchaDialog>> out;
    std::vector<std::weak_ptr<CaptchaDialog>> kept;
    for (const auto& weak : m_vDialogs) {
        auto dialog = weak.lock();
        if (!dialog || !dialog->isShown()) continue;
        out.push_back(dialog);
        kept.push_back(weak);
    }
    m_vDialogs = std::move(kept);
    return out;
}

void CaptchaHelper::didReceive(Captcha4Session&, const std::string& status, const nlohmann::json& result) {
    if (status != "1") return;
    const std::optional<std::string> json = Utils::objectToJson(&result);
    if (json) onVerifySuccess(*json);
}

void CaptchaHelper::didReceiveError(Captcha4Session&, const Captcha4Error& error) {
    nlohmann::json reply = nlohmann::json::object();
    // Fields the kit left unset are omitted from the reply, not sent as null.
    if (error.code) reply["code"] = *error.code;
    if (error.msg) reply["msg"] = *error.msg;
    if (error.desc) reply["desc"] = *error.desc;
    const std::optional<std::string> json = Utils::objectToJson(&reply);
    if (json) onVerifyFailed(*json);
}

void CaptchaHelper::onVerifySuccess(const std::string& json) {
    if (JSBridge* bridge = JSBridge::sharedInstance()) bridge->callJSMethod("oTj_Ct4_Ok", json);
}

void CaptchaHelper::onVerifyFailed(const std::string& json) {
    if (JSBridge* bridge = JSBridge::sharedInstance()) bridge->callJSMethod("oTj_Ct4_Err", json);
}

} // namespace orva::app
