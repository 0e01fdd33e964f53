// The desktop shows the live-video page as it shows openWeb:'s: in its browser, through the
// system's opener (web links only). The page is then outside the app, so the view closes in
// the next turn and the game keeps its touches; the next live_start: opens a fresh page.
#include "app/ShareServices.h"
#include "app/Utils.h"
#include "host/Platform.h"
#include "host/RunLoop.h"

namespace orva::app {

namespace {

class BrowserLiveViewPresenter final : public LiveViewPresenter {
public:
    void setHidden(bool) override {}
    void createWebView(Frame, const std::string& url) override { open(url); }
    void loadUrl(const std::string& url) override { open(url); }
    void removeWebView() override {}
    void setCloseHandler(std::function<void()>) override {}

private:
    static void open(const std::string& url) {
        Utils::openURL(url);
        // The view calls in the middle of its own change; it closes once that is done, and
        // it is looked up then, as the helper may have dropped it.
        if (host::RunLoop* loop = host::platform().mainLoop)
            loop->post([] {
                if (LiveView* view = LiveViewHelper::sharedInstance().liveView()) view->closeView();
            });
    }
};

} // namespace

LiveViewPresenter& browserLiveViewPresenter() {
    static BrowserLiveViewPresenter s_presenter;
    return s_presenter;
}

} // namespace orva::app
