// Headless keyboard bar: only its showing and hiding are logged, never the text.
#include "host/EditBoxPresenter.h"
#include "host/Platform.h"
#include "host/SystemLog.h"

#include <atomic>
#include <mutex>

namespace orva::host {
namespace {

// Remembers the last visibility and logs only when it changes. It starts as hidden, so a first
// update that is hidden too writes nothing.
class LoggingEditBoxPresenter final : public EditBoxPresenter {
public:
    void update(const EditBoxScene& scene) override {
        // Makes the comparison and the change one step when updates come from several threads.
        std::lock_guard lock(m_mutex);
        if (scene.shown == m_bShown) return;
        m_bShown = scene.shown;
        systemLog().write(scene.shown ? (scene.multiLine ? "[editbox] shown, multi-line" : "[editbox] shown")
                                      : "[editbox] hidden");
    }

private:
    std::mutex m_mutex;
    bool m_bShown = false;
};

std::atomic<EditBoxPresenter*> s_installed{nullptr};

} // namespace

EditBoxPresenter& loggingEditBoxPresenter() {
    static LoggingEditBoxPresenter s_presenter;
    return s_presenter;
}

EditBoxPresenter& editBoxPresenter() {
    // Loaded once, so the null test and the use see the same presenter even if another is
    // installed in between.
    EditBoxPresenter* presenter = s_installed.load();
    return presenter ? *presenter : loggingEditBoxPresenter();
}

// Only the pointer is kept, so the presenter must outlive its use; null brings back the logging
// one.
void setEditBoxPresenter(EditBoxPresenter* presenter) {
    s_installed = presenter;
}

} // namespace orva::host
