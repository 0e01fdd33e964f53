// DialogBase: the app's modal dialog frame: a dimmed layer over the whole screen with a
// white panel (the main view, corner radius 15) centred on it. A tap outside the panel
// cancels the dialog while closeTouchOutside is set; a touch that moves more than 30
// points in x or y is a drag, not a tap. Subclasses add the panel's content and answer its
// buttons. A shown dialog keeps itself alive until it is dismissed. Main thread only.
#pragma once

#include "host/DialogPresenter.h"

#include <memory>
#include <string>

namespace orva::app {

class DialogBase : public std::enable_shared_from_this<DialogBase> {
public:
    // The main view's rectangle; it is centred on the screen at once.
    DialogBase(std::string name, host::DialogRect mainView);
    virtual ~DialogBase();

    void show();
    void showOnRoot() { show(); }
    void addViewToMainView(host::DialogElement element);
    // The 20 x 20 close button at the panel's top right.
    void showCloseBtn();
    void setCloseOnTouchOutside(bool close) { m_bCloseTouchOutside = close; }
    bool closeTouchOutside() const { return m_bCloseTouchOutside; }
    host::DialogRect windowSize() const { return {0, 0, m_model.mainView.width, m_model.mainView.height}; }
    void resizeWindow(double width, double height);
    virtual void canceled();
    void dismiss();
    bool isShown() const { return m_nId != 0; }

    // Touches in screen coordinates (the presenter's reports).
    void touchesBegan(double x, double y);
    void touchesEnded(double x, double y);

    const host::DialogModel& model() const { return m_model; }

protected:
    // A button of the panel was pressed; "close" cancels.
    virtual void onButton(const std::string& buttonId);

private:
    void centre();
    void onBackgroundTouch();

    host::DialogModel m_model;
    bool m_bCloseTouchOutside = true;
    double m_touchBeganLocation[2] = {0, 0};
    host::DialogPresenter::Id m_nId = 0;
    std::shared_ptr<DialogBase> m_pSelf; // held while shown, as a view in the tree is
};

} // namespace orva::app
