/*
 * Works as a queue: alert appends a text, showAlert takes the oldest and presents it, and closing
 * the box leads through didDismiss to the next text.
 */
#include "platform/ios/OrvaAlert.h"

#include "core/JCLog.h"
#include "host/AlertPresenter.h"
#include "host/Platform.h"

namespace orva {

void OrvaAlert::alert(const std::string& text) {
    m_vSaveInfo.push_back(text);
    if (!m_bShow) showAlert();
    if (m_vSaveInfo.size() >= 50) logString(">>>>Too much alert");
}

void OrvaAlert::showAlert() {
    if (m_vSaveInfo.empty()) return;
    std::string text = std::move(m_vSaveInfo.front());
    m_vSaveInfo.erase(m_vSaveInfo.begin());
    // Set before present, so a text raised during that call waits its turn.
    m_bShow = true;
    unsigned generation = m_nGeneration;
    std::weak_ptr<OrvaAlert*> self = m_pSelf;
    host::alertPresenter().present("alert", text, {"OK"}, [self, generation](int) {
        if (auto alive = self.lock()) (*alive)->didDismiss(generation);
    });
}

void OrvaAlert::didDismiss(unsigned generation) {
    // A box opened before reset carries the old number and changes nothing.
    if (generation != m_nGeneration) return;
    m_bShow = false;
    showAlert();
}

void OrvaAlert::reset() {
    m_bShow = false;
    m_vSaveInfo.clear();
    ++m_nGeneration;
}

} // namespace orva
