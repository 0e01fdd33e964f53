// WebViewPresenter: the web page laid over the game view, as the platform shows it. The web
// view model (OrvaWebView) decides what is shown; the presenter only applies it: frame in
// points, hidden state, close button, the page to load. Main thread only. Headless, every
// change is written to the log and nothing is fetched.
#pragma once

#include <functional>
#include <string>

namespace orva::host {

class WebViewPresenter {
public:
    virtual ~WebViewPresenter() = default;
    virtual void setFrame(int x, int y, int width, int height) = 0;
    virtual void setHidden(bool hidden) = 0;
    virtual void setCloseButtonHidden(bool hidden) = 0;
    virtual void loadUrl(const std::string& url) = 0;
    // An empty page, so the old one stops and its memory can go.
    virtual void loadBlank() = 0;
    // Called when the user taps the close button; empty to detach.
    virtual void setCloseHandler(std::function<void()> handler) = 0;
};

// The platform's presenter, or the logging one when none is installed.
WebViewPresenter& webViewPresenter();
WebViewPresenter& loggingWebViewPresenter();

} // namespace orva::host
