/*
 * Records the calls made to the web overlay and lets the test tap its close button. Loads and
 * frames are kept as full histories, while the page and the two hidden flags hold just the latest
 * value. The test reads copies taken under the mutex, so they do not change with later calls.
 */
#include "host/test/ScriptedWebViewPresenter.h"

#include "host/Platform.h"

namespace orva::host {

ScriptedWebViewPresenter::ScriptedWebViewPresenter() : m_previous(platform().webViewPresenter) {
    platform().webViewPresenter = this;
}

ScriptedWebViewPresenter::~ScriptedWebViewPresenter() {
    platform().webViewPresenter = m_previous;
}

void ScriptedWebViewPresenter::setFrame(int x, int y, int width, int height) {
    std::lock_guard lock(m_mutex);
    m_frames.push_back({x, y, width, height});
}

void ScriptedWebViewPresenter::setHidden(bool hidden) {
    std::lock_guard lock(m_mutex);
    m_hidden = hidden;
}

void ScriptedWebViewPresenter::setCloseButtonHidden(bool hidden) {
    std::lock_guard lock(m_mutex);
    m_closeHidden = hidden;
}

void ScriptedWebViewPresenter::loadUrl(const std::string& url) {
    std::lock_guard lock(m_mutex);
    m_loads.push_back(url);
    m_page = url;
}

void ScriptedWebViewPresenter::loadBlank() {
    std::lock_guard lock(m_mutex);
    // Clears the current page but not m_loads, so a blank page leaves no entry in the history.
    m_page.clear();
}

void ScriptedWebViewPresenter::setCloseHandler(std::function<void()> handler) {
    std::lock_guard lock(m_mutex);
    m_onClose = std::move(handler);
}

std::string ScriptedWebViewPresenter::page() const {
    std::lock_guard lock(m_mutex);
    return m_page;
}

std::vector<std::string> ScriptedWebViewPresenter::loads() const {
    std::lock_guard lock(m_mutex);
    return m_loads;
}

std::vector<ScriptedWebViewPresenter::Frame> ScriptedWebViewPresenter::frames() const {
    std::lock_guard lock(m_mutex);
    return m_frames;
}

bool ScriptedWebViewPresenter::hidden() const {
    std::lock_guard lock(m_mutex);
    return m_hidden;
}

bool ScriptedWebViewPresenter::closeButtonHidden() const {
    std::lock_guard lock(m_mutex);
    return m_closeHidden;
}

bool ScriptedWebViewPresenter::tapClose() {
    std::function<void()> handler;
    {
        std::lock_guard lock(m_mutex);
        // Copied, not moved, so the button can be tapped again. It runs after the lock is released
        // because a handler that calls setHidden() or loadBlank() would otherwise deadlock.
        handler = m_onClose;
    }
    if (!handler) return false;
    handler();
    return true;
}

} // namespace orva::host
