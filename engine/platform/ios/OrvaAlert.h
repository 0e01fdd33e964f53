// OrvaAlert: the engine's message box. Texts from the script's alert, from script exceptions
// and from error logs at high debug levels are queued and shown one at a time in a box titled
// "alert" with the single button "OK". Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace orva {

class OrvaAlert {
public:
    void alert(const std::string& text);
    void showAlert();
    void reset();

    bool isShowing() const { return m_bShow; }
    size_t waiting() const { return m_vSaveInfo.size(); }

private:
    void didDismiss(unsigned generation);

    std::vector<std::string> m_vSaveInfo;
    bool m_bShow = false;
    // A box that was open across a reset must not pop the next text when it closes.
    unsigned m_nGeneration = 0;
    // The presenter may answer after this object is gone.
    std::shared_ptr<OrvaAlert*> m_pSelf = std::make_shared<OrvaAlert*>(this);
};

} // namespace orva
