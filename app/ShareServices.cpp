/*
 * Passes share, customer-service and live-video requests on to a messaging kit, a share sheet and
 * a live-view presenter, each plugged in from outside as a raw pointer. While no kit or presenter
 * is set, the requests that need it do nothing or return false. A live view is built on the first
 * request and then kept: closing it removes the page and hides the view, and the next request
 * loads a page into the same view.
 */
#include "app/ShareServices.h"

#include "app/AppDelegate.h"
#include "app/LanguageHelper.h"
#include "app/MainScreen.h"
#include "app/ServiceSettings.h"
#include "app/Utils.h"
#include "core/JCBase64.h"
#include "core/JCLog.h"
#include "media/JCImageDecoder.h"

namespace orva::app {

WXApiManager& WXApiManager::sharedManager() {
    static WXApiManager s_manager;
    return s_manager;
}

void WXApiManager::registerApp() {
    if (m_pKit && !m_pKit->registerApp(serviceSetting("wechatAppId"), serviceSetting("wechatUniversalLink")))
        logInfo("!!! WXApi registerApp failed");
}

bool WXApiManager::handleOpenURL(const std::string& url) {
    // The short circuit makes a link count as not taken while no kit is set.
    return m_pKit && m_pKit->handleOpenURL(url, this);
}

bool WXApiManager::handleOpenUniversalLink(const UserActivity& activity) {
    return m_pKit && m_pKit->handleOpenUniversalLink(activity, this);
}

void WXApiManager::shareUrlTo(int platform, const std::string& url, const std::string& title,
                              const std::string& desc) {
    if (!m_pKit) return;
    SendMessageToWXReq request;
    request.bText = false;
    request.message = {title, desc, "share.png", url};
    // Platform 1 goes to a chat (scene 0); any other value, 0 or 2 for example, goes to the
    // timeline (scene 1).
    request.scene = platform == 1 ? 0 : 1;
    m_pKit->sendReq(request);
}

void WXApiManager::callCustomerService(const std::string& corpId, const std::string& url) {
    if (m_pKit) m_pKit->sendReq(WXOpenCustomerServiceReq{corpId, url});
}

void ShareViewController::shareImage(ShareSheet* sheet, const std::string& base64, bool isPad) {
    size_t length = 0;
    uint8_t* bytes = base64Decode(base64.data(), base64.size(), &length);
    BitmapData bitmap;
    const bool decoded = bytes && length > 0 && decodeImage(bytes, length, &bitmap) && bitmap.m_pImageData;
    // The decoded file bytes belong to this method, so they are freed ahead of the failure return
    // to cover both outcomes; deleting null is harmless.
    delete[] bytes;
    if (!decoded) {
        const std::string title = LanguageHelper::shared().localizeStringWithKey("Common.Prompt.Title1");
        Utils::alertWithTitle(
            &title, LanguageHelper::shared().localizeStringWithKey("VORN.Share.Image.FailedPrompt"), nullptr);
        return;
    }
    Picture picture{bitmap.m_nWidth, bitmap.m_nHeight, {}};
    picture.rgba.assign(bitmap.m_pImageData.get(), bitmap.m_pImageData.get() + bitmap.byteLength());
    if (sheet) sheet->present({std::move(picture)}, isPad, [] {});
}

LiveView::LiveView(LiveViewPresenter& presenter, double width, double height, double safeTop,
                   double safeBottom, const std::string& url)
    : m_presenter(presenter) {
    // On a 400 x 800 screen with insets 47 and 34 the container starts at y 47 and is 719 high,
    // and the close button lands at x 355, y 57. The container must be set before reloadUrl, which
    // sizes the page from it.
    m_container = {0, safeTop, width, height - safeTop - safeBottom};
    m_closeButton = {width - 35 - 10, safeTop + 10, 35, 35};
    m_presenter.setCloseHandler([this] { closeView(); });
    m_presenter.setHidden(false);
    reloadUrl(url);
}

void LiveView::reloadUrl(const std::string& url) {
    if (!m_bHasWebView) {
        m_presenter.createWebView({0, 0, m_container.width, m_container.height}, url);
        m_bHasWebView = true;
        return;
    }
    m_presenter.loadUrl(url);
}

void LiveView::closeView() {
    if (m_bHasWebView) {
        m_presenter.removeWebView();
        m_bHasWebView = false;
    }
    m_bHidden = true;
    m_presenter.setHidden(true);
}

void LiveView::setVisibleAndLoad(const std::string& url) {
    reloadUrl(url);
    m_bHidden = false;
    m_presenter.setHidden(false);
}

LiveViewHelper& LiveViewHelper::sharedInstance() {
    static LiveViewHelper s_helper;
    return s_helper;
}

void LiveViewHelper::setPresenter(LiveViewPresenter* presenter) {
    // The view holds a reference to the old presenter, so it has to go before the pointer changes;
    // the next showLiveView builds one on the new presenter.
    m_pLiveView.reset();
    m_pPresenter = presenter;
}

void LiveViewHelper::showLiveView(const std::string& url) {
    if (m_pLiveView) {
        m_pLiveView->setVisibleAndLoad(url);
        return;
    }
    if (!m_pPresenter) return;
    const MainScreen& screen = MainScreen::get();
    double top = 0, bottom = 0;
    if (AppDelegate* app = AppDelegate::shared()) {
        top = app->window().safeAreaTop;
        bottom = app->window().safeAreaBottom;
    }
    // Screen size and insets are used only at creation; a reopened view keeps its first frames.
    m_pLiveView = std::make_unique<LiveView>(*m_pPresenter, screen.width, screen.height, top, bottom, url);
}

ShareServices& ShareServices::sharedInstance() {
    static ShareServices s_services;
    return s_services;
}

} // namespace orva::app
