// Sharing and live video: web-page sharing and the customer-service chat through the
// messaging kit (WXApiManager over MessagingKit, another firm's kit behind this interface),
// the share sheet for a picture (ShareViewController over ShareSheet), and the full-screen
// live-video page (LiveViewHelper and LiveView over LiveViewPresenter). The kit's answers are
// not handled: the script gets no result. Main thread only.
#pragma once

#include "app/AppServices.h"
#include "app/Picture.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orva::app {

struct WXMediaMessage {
    std::string title;
    std::string description;
    std::string thumbImage; // the package image's name
    std::string webpageUrl; // the web-page object
};

struct SendMessageToWXReq {
    bool bText = false;
    WXMediaMessage message;
    int scene = 0; // 0 a chat, 1 the timeline
};

struct WXOpenCustomerServiceReq {
    std::string corpid;
    std::string url;
};

// The kit's answer to a request, brought back by a link that opens the app.
struct BaseResp {
    int errCode = 0; // 0 success
};

class WXApiDelegate {
public:
    virtual ~WXApiDelegate() = default;
    virtual void onResp(const BaseResp& response) = 0;
};

class MessagingKit {
public:
    virtual ~MessagingKit() = default;
    // False when the kit refuses the app id or the universal link.
    virtual bool registerApp(const std::string& appId, const std::string& universalLink) = 0;
    virtual void sendReq(const SendMessageToWXReq& request) = 0;
    virtual void sendReq(const WXOpenCustomerServiceReq& request) = 0;
    // True when the link is the kit's own; what it carries goes to the delegate.
    virtual bool handleOpenURL(const std::string& url, WXApiDelegate* delegate) = 0;
    virtual bool handleOpenUniversalLink(const UserActivity& activity, WXApiDelegate* delegate) = 0;
};

class WXApiManager final : public WXApiDelegate {
public:
    static WXApiManager& sharedManager();
    void setKit(MessagingKit* kit) { m_pKit = kit; }
    // With the app id and the universal link of the package's settings.
    void registerApp();
    void shareUrlTo(int platform, const std::string& url, const std::string& title, const std::string& desc);
    void callCustomerService(const std::string& corpId, const std::string& url);
    bool handleOpenURL(const std::string& url);
    bool handleOpenUniversalLink(const UserActivity& activity);
    // The kit's answers are not used.
    void onResp(const BaseResp&) override {}

private:
    MessagingKit* m_pKit = nullptr;
};

// The system share sheet: shows the items, then calls the completion whatever the user did.
class ShareSheet {
public:
    virtual ~ShareSheet() = default;
    virtual void present(const std::vector<Picture>& items, bool popoverAnchored,
                         std::function<void()> completion) = 0;
};

class ShareViewController {
public:
    // Base64 of an image file (characters outside the alphabet skipped); anything that is no
    // picture gets the share-failure alert.
    static void shareImage(ShareSheet* sheet, const std::string& base64, bool isPad);
};

// The live view as the platform shows it.
class LiveViewPresenter {
public:
    struct Frame {
        double x = 0, y = 0, width = 0, height = 0;
    };
    virtual ~LiveViewPresenter() = default;
    virtual void setHidden(bool hidden) = 0;
    // A new page view in the container, loading the URL.
    virtual void createWebView(Frame container, const std::string& url) = 0;
    virtual void loadUrl(const std::string& url) = 0;
    // The page view stops and goes.
    virtual void removeWebView() = 0;
    virtual void setCloseHandler(std::function<void()> handler) = 0;
};

class LiveView {
public:
    static constexpr uint32_t kBackgroundColour = 0x071417; // RGB (7, 20, 23)
    LiveView(LiveViewPresenter& presenter, double width, double height, double safeTop, double safeBottom,
             const std::string& url);
    void reloadUrl(const std::string& url);
    void closeView();
    void setVisibleAndLoad(const std::string& url);

    bool hidden() const { return m_bHidden; }
    bool hasWebView() const { return m_bHasWebView; }
    const LiveViewPresenter::Frame& container() const { return m_container; }
    // The 35 x 35 close button at the container's top right.
    const LiveViewPresenter::Frame& closeButton() const { return m_closeButton; }
    // Touches on the live view stop here.
    bool consumesTouches() const { return !m_bHidden; }

private:
    LiveViewPresenter& m_presenter;
    LiveViewPresenter::Frame m_container;
    LiveViewPresenter::Frame m_closeButton;
    bool m_bHidden = false;
    bool m_bHasWebView = false;
};

class LiveViewHelper {
public:
    static LiveViewHelper& sharedInstance();
    void setPresenter(LiveViewPresenter* presenter);
    void showLiveView(const std::string& url);
    LiveView* liveView() { return m_pLiveView.get(); }

private:
    LiveViewPresenter* m_pPresenter = nullptr;
    std::unique_ptr<LiveView> m_pLiveView;
};

// The desktop's share sheet: the picture is logged (its size only) and the sheet closes.
ShareSheet& loggingShareSheet();
// The desktop's live view: the page opens as openWeb: opens one (the browser in a window, the
// log headless), and the view closes again in the next turn, as the page is not in the app.
LiveViewPresenter& browserLiveViewPresenter();

// The ShareService slot: the messaging kit, the share sheet and the live view together.
class ShareServices final : public ShareService {
public:
    static ShareServices& sharedInstance();
    void setShareSheet(ShareSheet* sheet) { m_pSheet = sheet; }
    void setIsPad(bool isPad) { m_bIsPad = isPad; }

    void registerApp() override { WXApiManager::sharedManager().registerApp(); }
    bool handleOpenURL(const std::string& url) override {
        return WXApiManager::sharedManager().handleOpenURL(url);
    }
    bool handleOpenUniversalLink(const UserActivity& activity) override {
        return WXApiManager::sharedManager().handleOpenUniversalLink(activity);
    }
    void shareImage(const std::string& base64) override {
        ShareViewController::shareImage(m_pSheet, base64, m_bIsPad);
    }
    void shareUrlTo(int platform, const std::string& url, const std::string& title,
                    const std::string& desc) override {
        WXApiManager::sharedManager().shareUrlTo(platform, url, title, desc);
    }
    void callCustomerService(const std::string& corpId, const std::string& url) override {
        WXApiManager::sharedManager().callCustomerService(corpId, url);
    }
    void showLiveView(const std::string& url) override { LiveViewHelper::sharedInstance().showLiveView(url); }

private:
    ShareSheet* m_pSheet = nullptr;
    bool m_bIsPad = false;
};

} // namespace orva::app
