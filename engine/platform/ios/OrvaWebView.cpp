/*
 * Drives the shared web-view presenter and remembers the frame last shown, so that a repeated show
 * can skip an unchanged layout. A show checks the URL first, then sets the close button and frame,
 * then unhides and loads, which is why a refused URL leaves the overlay as it was. The presenter's
 * close button comes back through handleCloseButton and takes the same path as a scripted close.
 */
#include "platform/ios/OrvaWebView.h"

#include "core/JCLog.h"
#include "core/JCNumber.h"
#include "host/WebViewPresenter.h"

#include <cctype>

namespace orva {

OrvaWebView::OrvaWebView(ScreenSource screen) : m_fScreen(std::move(screen)) {
    const Screen s = m_fScreen ? m_fScreen() : Screen{};
    host::WebViewPresenter& presenter = host::webViewPresenter();
    // The handler holds a weak pointer instead of this: once the destructor has reset m_pSelf,
    // lock() fails and a late tap does nothing.
    std::weak_ptr<OrvaWebView*> self = m_pSelf;
    presenter.setCloseHandler([self] {
        if (auto alive = self.lock()) (*alive)->handleCloseButton();
    });
    m_nWidth = s.widthPoints;
    m_nHeight = s.heightPoints;
    composing(0, 0, m_nWidth, m_nHeight);
    presenter.setHidden(true);
}

OrvaWebView::~OrvaWebView() {
    m_pSelf.reset();
}

bool OrvaWebView::isOpenableUrl(const std::string& url) {
    const size_t colon = url.find("://");
    if (colon == std::string::npos) return false;
    std::string scheme = url.substr(0, colon);
    for (char& c : scheme)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return (scheme == "http" || scheme == "https") && url.size() > colon + 3;
}

bool OrvaWebView::showWebView(const std::string& url, int x, int y, int width, int height,
                              bool showCloseButton) {
    if (!isOpenableUrl(url)) {
        LOGW("OrvaWebView: only http and https pages are opened");
        return false;
    }
    const Screen s = m_fScreen ? m_fScreen() : Screen{};
    // A scale of 0 or less would break the divisions below, so it counts as 1. At scale 2 a width
    // of 750 pixels becomes 375 points.
    const float scale = s.scale > 0 ? s.scale : 1.0f;
    host::webViewPresenter().setCloseButtonHidden(!showCloseButton);
    int w = saturatingCast<int>(float(width) / scale);
    int h = saturatingCast<int>(float(height) / scale);
    if (w == 0) w = s.widthPoints;
    if (h == 0) h = s.heightPoints;
    const int px = saturatingCast<int>(float(x) / scale);
    const int py = saturatingCast<int>(float(y) / scale);
    if (px != m_nX || py != m_nY || w != m_nWidth || h != m_nHeight) {
        m_nX = px;
        m_nY = py;
        m_nWidth = w;
        m_nHeight = h;
        composing(px, py, w, h);
    }
    setHidden(false);
    loadUrl(url);
    return true;
}

void OrvaWebView::closeWebView() {
    setHidden(true);
    // Unlike a plain setHidden(true), closing also replaces the page, so a later setHidden(false)
    // does not bring it back.
    host::webViewPresenter().loadBlank();
}

void OrvaWebView::composing(int x, int y, int width, int height) {
    host::webViewPresenter().setFrame(x, y, width, height);
}

void OrvaWebView::loadUrl(const std::string& url) {
    // Checked again because this method can be called without going through showWebView.
    if (!isOpenableUrl(url)) return;
    host::webViewPresenter().loadUrl(url);
}

void OrvaWebView::handleCloseButton() {
    closeWebView();
}

void OrvaWebView::callWebviewJS(const std::string&, const std::string&, const std::string&) {
    logString("callWebviewJS is not implemented");
}

void OrvaWebView::setHidden(bool hidden) {
    m_bHidden = hidden;
    host::webViewPresenter().setHidden(hidden);
}

} // namespace orva
