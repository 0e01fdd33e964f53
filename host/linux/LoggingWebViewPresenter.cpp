// Headless web view: there is no browser on the host, so the overlay's visible changes go to
// the log and no page is fetched.
#include "host/Platform.h"
#include "host/SystemLog.h"
#include "host/WebViewPresenter.h"

#include <mutex>

namespace orva::host {
namespace {

class LoggingWebViewPresenter final : public WebViewPresenter {
public:
    void setFrame(int x, int y, int width, int height) override {
        std::lock_guard lock(m_mutex);
        m_frame = std::to_string(width) + "x" + std::to_string(height) + " at " + std::to_string(x) + "," +
                  std::to_string(y);
    }
    void setHidden(bool hidden) override {
        std::lock_guard lock(m_mutex);
        if (hidden == m_hidden) return;
        m_hidden = hidden;
        systemLog().write(hidden ? "[webview] hidden" : "[webview] shown " + m_frame);
    }
    void setCloseButtonHidden(bool) override {}
    // Page URLs may carry tokens: only the fact of a load is logged.
    void loadUrl(const std::string&) override { systemLog().write("[webview] page loaded"); }
    void loadBlank() override {}
    void setCloseHandler(std::function<void()>) override {}

private:
    std::mutex m_mutex;
    std::string m_frame;
    bool m_hidden = true;
};

} // namespace

WebViewPresenter& loggingWebViewPresenter() {
    static LoggingWebViewPresenter s_presenter;
    return s_presenter;
}

WebViewPresenter& webViewPresenter() {
    WebViewPresenter* presenter = platform().webViewPresenter;
    return presenter ? *presenter : loggingWebViewPresenter();
}

} // namespace orva::host
