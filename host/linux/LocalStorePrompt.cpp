/*
 * Asks the user to confirm each local purchase and passes the answer to the store. The store
 * reports transactions to this observer; one in the Purchasing state opens a dialog, and any other
 * state closes it. A button press goes through answer, which closes the dialog and completes,
 * fails or defers the transaction. m_mapOpen links transaction identifiers to open dialogs and is
 * what both paths check.
 */
#include "host/LocalStorePrompt.h"

#include "host/SystemLog.h"

namespace orva::host {

LocalStorePrompt::LocalStorePrompt(LocalStore& store, const std::string& policy)
    : m_store(store), m_strPolicy(policy == "none" ? std::string() : policy) {
    // Added now, the store reports its queue to this observer too, leftovers included.
    m_store.addTransactionObserver(this);
}

// Unregisters first so that no report opens another dialog, then closes the open ones, whose
// button handlers hold this pointer.
LocalStorePrompt::~LocalStorePrompt() {
    m_store.removeTransactionObserver(this);
    for (const auto& [id, dialog] : m_mapOpen)
        dialogPresenter().close(dialog);
}

void LocalStorePrompt::paymentQueueUpdatedTransactions(const std::vector<StoreTransaction>& transactions) {
    for (const StoreTransaction& t : transactions) {
        auto open = m_mapOpen.find(t.transactionIdentifier);
        if (t.state == StoreTransactionState::Purchasing) {
            // A purchase reported again while its dialog is open doesn't get a second one.
            if (open == m_mapOpen.end()) ask(t);
        } else if (open != m_mapOpen.end()) {
            // The transaction moved on without an answer from this dialog, so the question no
            // longer applies.
            dialogPresenter().close(open->second);
            m_mapOpen.erase(open);
        }
    }
}

void LocalStorePrompt::ask(const StoreTransaction& t) {
    DialogModel model;
    model.name = "purchase";
    model.screen = {0, 0, 320, 480};
    model.mainView = {20, 140, 280, 200};
    model.elements.push_back({DialogElement::Label, "title", {0, 10, 280, 30}, "Confirm purchase", 17, true});
    model.elements.push_back(
        {DialogElement::Label, "product", {0, 50, 280, 30}, t.payment.productIdentifier, 15});
    model.elements.push_back({DialogElement::Button, "approve", {10, 100, 80, 40}, "Buy", 15});
    model.elements.push_back({DialogElement::Button, "decline", {100, 100, 80, 40}, "Cancel", 15});
    model.elements.push_back({DialogElement::Button, "defer", {190, 100, 80, 40}, "Ask later", 15});
    policyDialogPresenter().setAnswer("purchase", m_strPolicy);
    DialogPresenter::Handlers handlers;
    // The identifier is copied because the handler runs after the reference t may have gone.
    handlers.onButton = [this, id = t.transactionIdentifier](const std::string& button) {
        answer(id, button);
    };
    m_mapOpen[t.transactionIdentifier] = dialogPresenter().show(model, std::move(handlers));
}

void LocalStorePrompt::answer(const std::string& id, const std::string& button) {
    auto open = m_mapOpen.find(id);
    // A press for a dialog that is already closed is ignored, so a transaction is answered once
    // per dialog.
    if (open == m_mapOpen.end()) return;
    dialogPresenter().close(open->second);
    // The entry goes before the store is called: if the store reports the new state from within
    // that call, the observer finds nothing left to close.
    m_mapOpen.erase(open);
    if (button == "approve")
        m_store.complete(id);
    else if (button == "decline")
        m_store.fail(id, kCancelledCode, "cancelled");
    else if (button == "defer")
        m_store.defer(id);
}

} // namespace orva::host
