// ScriptedWebViewPresenter: records what the web view model asks of the overlay and lets the
// test tap the close button. Installs itself into the platform for its lifetime.
#pragma once

#include "host/WebViewPresenter.h"

#include <mutex>
#include <vector>

namespace orva::host {

class ScriptedWebViewPresenter final : public WebViewPresenter {
public:
    struct Frame {
        int x = 0, y = 0, width = 0, height = 0;
        bool operator==(const Frame&) const = default;
    };

    ScriptedWebViewPresenter();
    ~ScriptedWebViewPresenter() override;

    void setFrame(int x, int y, int width, int height) override;
    void setHidden(bool hidden) override;
    void setCloseButtonHidden(bool hidden) override;
    void loadUrl(const std::string& url) override;
    void loadBlank() override;
    void setCloseHandler(std::function<void()> handler) override;

    // The page on screen: the last URL loaded, "" after a blank page.
    std::string page() const;
    std::vector<std::string> loads() const;
    std::vector<Frame> frames() const;
    bool hidden() const;
    bool closeButtonHidden() const;
    // Taps the close button; false when the model set no handler. Main thread only.
    bool tapClose();

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_loads;
    std::vector<Frame> m_frames;
    std::string m_page;
    bool m_hidden = true;
    bool m_closeHidden = false;
    std::function<void()> m_onClose;
    WebViewPresenter* m_previous;
};

} // namespace orva::host
