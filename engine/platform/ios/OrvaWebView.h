// OrvaWebView: the web page the script lays over the game view. It keeps the overlay's frame
// in points, its hidden state and close button, and turns the script's requests (show at a
// pixel rectangle, hide, show again, close) into calls on the host's web-view presenter. Only
// http and https pages are opened. Made by quarnRuntime; main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace orva {

class OrvaWebView {
public:
    struct Screen {
        int widthPoints = 0;
        int heightPoints = 0;
        float scale = 1.0f;
    };
    using ScreenSource = std::function<Screen()>;

    // The screen is read at each show, so orientation changes are followed.
    explicit OrvaWebView(ScreenSource screen);
    ~OrvaWebView();
    OrvaWebView(const OrvaWebView&) = delete;
    OrvaWebView& operator=(const OrvaWebView&) = delete;

    // x, y, width and height in pixels; a width or height of 0 fills the screen that way.
    // False (and nothing changes) when the URL is not http or https.
    bool showWebView(const std::string& url, int x, int y, int width, int height, bool showCloseButton);
    void closeWebView();
    void composing(int x, int y, int width, int height);
    void loadUrl(const std::string& url);
    void handleCloseButton();
    void callWebviewJS(const std::string& functionName, const std::string& jsonParam,
                       const std::string& callback);
    // The script's hide and show keep the page.
    void setHidden(bool hidden);

    bool isHidden() const { return m_bHidden; }
    int x() const { return m_nX; }
    int y() const { return m_nY; }
    int width() const { return m_nWidth; }
    int height() const { return m_nHeight; }

    static bool isOpenableUrl(const std::string& url);

private:
    ScreenSource m_fScreen;
    int32_t m_nX = 0;
    int32_t m_nY = 0;
    int32_t m_nWidth = 0;
    int32_t m_nHeight = 0;
    bool m_bHidden = true;
    // The presenter's close handler may outlive this object.
    std::shared_ptr<OrvaWebView*> m_pSelf = std::make_shared<OrvaWebView*>(this);
};

} // namespace orva
