// The pasteboard of a host without a desktop clipboard: a text kept by the process.
#include "host/Pasteboard.h"
#include "host/Platform.h"

#include <mutex>

namespace orva::host {
namespace {

class ProcessPasteboard final : public Pasteboard {
public:
    void setString(const std::string& text) override {
        std::lock_guard lock(m_mutex);
        m_strText = text;
    }
    std::string string() override {
        std::lock_guard lock(m_mutex);
        return m_strText;
    }

private:
    std::mutex m_mutex;
    std::string m_strText;
};

} // namespace

Pasteboard& pasteboard() {
    static ProcessPasteboard s_process;
    Pasteboard* board = platform().pasteboard;
    return board ? *board : s_process;
}

} // namespace orva::host
