// ScriptedDialogPresenter: keeps every dialog shown, leaves it open until the test presses a
// button or touches the screen, and records closes. Installs itself into the platform for
// its lifetime. Main thread only.
#pragma once

#include "host/DialogPresenter.h"

namespace orva::host {

class ScriptedDialogPresenter final : public DialogPresenter {
public:
    struct Shown {
        Id id;
        DialogModel model;
        bool open;
    };

    ScriptedDialogPresenter();
    ~ScriptedDialogPresenter() override;

    Id show(const DialogModel& dialog, Handlers handlers) override;
    void update(Id id, const DialogModel& dialog) override;
    void close(Id id) override;

    const std::vector<Shown>& shown() const { return m_vShown; }
    // The last dialog shown that is still open, or null.
    const Shown* top() const;
    // Presses a button of the top dialog; false when none is open.
    bool press(const std::string& buttonId);
    // A touch on the top dialog from one point to another (screen coordinates).
    bool touch(double x0, double y0, double x1, double y1);

private:
    std::vector<Shown> m_vShown;
    std::vector<Handlers> m_vHandlers;
    DialogPresenter* m_previous;
};

} // namespace orva::host
