/*
 * Keeps a dialog's layout in m_model and hands it to the presenter, which reports buttons and
 * touches back through handlers. While m_nId is non-zero, added elements and a new size are passed
 * on at once; before that they only change the model. A tap runs from touchesEnded through
 * onBackgroundTouch to canceled() and dismiss(). The object must be owned by a shared_ptr before
 * show(), which calls shared_from_this().
 */
#include "app/DialogBase.h"

#include "app/MainScreen.h"

#include <cmath>

namespace orva::app {

DialogBase::DialogBase(std::string name, host::DialogRect mainView) {
    const MainScreen& screen = MainScreen::get();
    m_model.name = std::move(name);
    m_model.screen = {0, 0, screen.width, screen.height};
    m_model.mainView = mainView;
    centre();
}

DialogBase::~DialogBase() = default;

// A 300-wide panel on a 1000-wide screen gets x = 500 - 150 = 350.
void DialogBase::centre() {
    m_model.mainView.x = m_model.screen.width / 2 - m_model.mainView.width / 2;
    m_model.mainView.y = m_model.screen.height / 2 - m_model.mainView.height / 2;
}

void DialogBase::show() {
    if (m_nId) return;
    m_pSelf = shared_from_this();
    // The handlers hold only a weak reference, so m_pSelf stays the one self-reference and
    // dismiss() can end it.
    std::weak_ptr<DialogBase> weak = m_pSelf;
    host::DialogPresenter::Handlers handlers;
    handlers.onButton = [weak](const std::string& id) {
        if (auto self = weak.lock()) self->onButton(id);
    };
    handlers.onTouchBegan = [weak](double x, double y) {
        if (auto self = weak.lock()) self->touchesBegan(x, y);
    };
    handlers.onTouchEnded = [weak](double x, double y) {
        if (auto self = weak.lock()) self->touchesEnded(x, y);
    };
    m_nId = host::dialogPresenter().show(m_model, std::move(handlers));
}

void DialogBase::addViewToMainView(host::DialogElement element) {
    m_model.elements.push_back(std::move(element));
    if (m_nId) host::dialogPresenter().update(m_nId, m_model);
}

void DialogBase::showCloseBtn() {
    host::DialogElement close;
    close.kind = host::DialogElement::Button;
    close.id = "close";
    close.frame = {m_model.mainView.width - 20 - 10, 10, 20, 20};
    close.text = "guanbianniu"; // the package image
    addViewToMainView(std::move(close));
}

void DialogBase::resizeWindow(double width, double height) {
    m_model.mainView.width = width;
    m_model.mainView.height = height;
    centre();
    if (m_nId) host::dialogPresenter().update(m_nId, m_model);
}

void DialogBase::canceled() {
    dismiss();
}

void DialogBase::dismiss() {
    if (!m_nId) return;
    host::dialogPresenter().close(m_nId);
    m_nId = 0;
    // Must stay the last step: the object may be destroyed when `keep` goes out of scope.
    auto keep = std::move(m_pSelf); // this object may go when the caller lets go
}

void DialogBase::onButton(const std::string& buttonId) {
    if (buttonId == "close") canceled();
}

void DialogBase::touchesBegan(double x, double y) {
    m_touchBeganLocation[0] = x;
    m_touchBeganLocation[1] = y;
}

void DialogBase::touchesEnded(double x, double y) {
    if (std::fabs(x - m_touchBeganLocation[0]) > 30 || std::fabs(y - m_touchBeganLocation[1]) > 30) return;
    onBackgroundTouch();
}

void DialogBase::onBackgroundTouch() {
    const host::DialogRect& panel = m_model.mainView;
    // The point where the touch began decides. The right and bottom edges count as outside: in a
    // 300-wide panel, offset 299 is inside and 300 is not.
    const double x = m_touchBeganLocation[0] - panel.x, y = m_touchBeganLocation[1] - panel.y;
    if (x >= 0 && y >= 0 && x < panel.width && y < panel.height) return;
    if (m_bCloseTouchOutside) canceled();
}

} // namespace orva::app
