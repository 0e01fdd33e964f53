/*
 * Keeps each dialog and its handlers at the same index of two vectors, and plays the user by
 * calling the handlers of the newest open dialog. Entries are not erased: closing just clears a
 * flag, so an id stays valid as index plus one.
 */
#include "host/test/ScriptedDialogPresenter.h"

#include "host/Platform.h"

namespace orva::host {

ScriptedDialogPresenter::ScriptedDialogPresenter() : m_previous(platform().dialogPresenter) {
    platform().dialogPresenter = this;
}

ScriptedDialogPresenter::~ScriptedDialogPresenter() {
    platform().dialogPresenter = m_previous;
}

DialogPresenter::Id ScriptedDialogPresenter::show(const DialogModel& dialog, Handlers handlers) {
    const Id id = m_vShown.size() + 1;
    m_vShown.push_back({id, dialog, true});
    m_vHandlers.push_back(std::move(handlers));
    return id;
}

void ScriptedDialogPresenter::update(Id id, const DialogModel& dialog) {
    if (id >= 1 && id <= m_vShown.size()) m_vShown[id - 1].model = dialog;
}

void ScriptedDialogPresenter::close(Id id) {
    if (id >= 1 && id <= m_vShown.size()) m_vShown[id - 1].open = false;
}

const ScriptedDialogPresenter::Shown* ScriptedDialogPresenter::top() const {
    // Newest first: with dialogs 1, 2 and 3 shown and 3 closed, this finds 2. The pointer refers
    // into m_vShown, so a later show() can invalidate it.
    for (auto it = m_vShown.rbegin(); it != m_vShown.rend(); ++it)
        if (it->open) return &*it;
    return nullptr;
}

bool ScriptedDialogPresenter::press(const std::string& buttonId) {
    const Shown* dialog = top();
    if (!dialog) return false;
    auto onButton = m_vHandlers[dialog->id - 1].onButton; // the handler may close the dialog
    if (onButton) onButton(buttonId);
    return true;
}

bool ScriptedDialogPresenter::touch(double x0, double y0, double x1, double y1) {
    const Shown* dialog = top();
    if (!dialog) return false;
    // Copied as a pair, since the first handler may show another dialog and reallocate
    // m_vHandlers; the release still reaches the dialog that was touched.
    Handlers handlers = m_vHandlers[dialog->id - 1];
    if (handlers.onTouchBegan) handlers.onTouchBegan(x0, y0);
    if (handlers.onTouchEnded) handlers.onTouchEnded(x1, y1);
    return true;
}

} // namespace orva::host
