// Dialogs on a host without a UI toolkit: written to the log and answered by policy.
#include "host/DialogPresenter.h"
#include "host/Platform.h"
#include "host/RunLoop.h"
#include "host/SystemLog.h"

namespace orva::host {

void PolicyDialogPresenter::setAnswer(const std::string& dialogName, const std::string& buttonId) {
    // An empty button id removes the policy for that name, and later dialogs of that name then
    // stay open until closed. An answer already posted keeps its own copy of the button.
    if (buttonId.empty())
        m_mapAnswers.erase(dialogName);
    else
        m_mapAnswers[dialogName] = buttonId;
}

DialogPresenter::Id PolicyDialogPresenter::show(const DialogModel& dialog, Handlers handlers) {
    const Id id = m_nNextId++;
    std::string buttons;
    for (const DialogElement& e : dialog.elements)
        if (e.kind == DialogElement::Button) buttons += (buttons.empty() ? "" : ", ") + e.id;
    std::string title;
    // The first label with a non-empty text becomes the title; empty labels before it are passed
    // over.
    for (const DialogElement& e : dialog.elements)
        if (e.kind == DialogElement::Label && title.empty()) title = e.text;
    systemLog().write("[dialog] " + dialog.name + ": " + title + " (" + buttons + ")");
    // Stored before the answer is posted, because the posted task finds the handlers by id.
    m_mapOpen[id] = std::move(handlers);
    auto answer = m_mapAnswers.find(dialog.name);
    RunLoop* loop = platform().mainLoop;
    if (answer == m_mapAnswers.end() || !loop) return id;
    // The task carries the id instead of the handlers, so a dialog closed before the loop reaches
    // it gets no answer.
    loop->post([this, id, button = answer->second] {
        auto open = m_mapOpen.find(id);
        if (open == m_mapOpen.end()) return;
        systemLog().write("[dialog] answered " + button);
        // Called through a copy: the handler may close this dialog, which erases the map entry
        // holding the original.
        auto press = open->second.onButton;
        if (press) press(button);
    });
    return id;
}

void PolicyDialogPresenter::update(Id, const DialogModel&) {}

void PolicyDialogPresenter::close(Id id) {
    m_mapOpen.erase(id);
}

PolicyDialogPresenter& policyDialogPresenter() {
    static PolicyDialogPresenter s_presenter;
    return s_presenter;
}

DialogPresenter& dialogPresenter() {
    DialogPresenter* presenter = platform().dialogPresenter;
    return presenter ? *presenter : policyDialogPresenter();
}

} // namespace orva::host
