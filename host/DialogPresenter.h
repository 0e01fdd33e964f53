// DialogPresenter: the app's modal dialogs as the platform shows them: a dimmed layer over
// the whole screen with a white panel (the main view) holding labels, texts with links,
// rules and buttons. The dialog model (the app's DialogBase) decides the content and what a
// touch means; the presenter only shows it and reports the user's actions. Main thread
// only; reports come on the main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace orva::host {

struct DialogRect {
    double x = 0, y = 0, width = 0, height = 0;
};

// A linked range of a text element, in bytes of its UTF-8 text.
struct DialogLink {
    size_t start = 0;
    size_t length = 0;
    std::string url;
};

struct DialogElement {
    enum Kind { Label, Text, Rule, Button, Image, Web } kind = Label;
    std::string id;   // buttons: the name reported when pressed ("agree", "close", ...)
    DialogRect frame; // in the main view, points
    std::string text; // label and button titles, text content, image resource name, web page URL
    double fontSize = 0;
    bool bold = false;
    uint32_t color = 0; // 0xRRGGBB: text, title or rule colour
    std::vector<DialogLink> links;
};

struct DialogModel {
    std::string name;    // what the dialog is ("privacy"), for the log and answer policies
    DialogRect screen;   // the dimmed layer: the whole screen
    DialogRect mainView; // the panel, in screen coordinates
    std::vector<DialogElement> elements;
};

class DialogPresenter {
public:
    using Id = uint64_t;
    struct Handlers {
        std::function<void(const std::string& buttonId)> onButton;
        // Touches on the dimmed layer or the panel, in screen coordinates.
        std::function<void(double x, double y)> onTouchBegan;
        std::function<void(double x, double y)> onTouchEnded;
    };

    virtual ~DialogPresenter() = default;
    // Shows the dialog above everything shown so far; the id names it for update and close.
    virtual Id show(const DialogModel& dialog, Handlers handlers) = 0;
    // The model changed (a new panel size, say).
    virtual void update(Id id, const DialogModel& dialog) = 0;
    // Removes the dialog; its handlers are not called any more.
    virtual void close(Id id) = 0;
};

// Headless: logs every dialog and, on the next turn of the main loop, presses the button
// that its answer policy names for the dialog's name; a dialog with no answer stays open.
class PolicyDialogPresenter : public DialogPresenter {
public:
    void setAnswer(const std::string& dialogName, const std::string& buttonId);

    Id show(const DialogModel& dialog, Handlers handlers) override;
    void update(Id id, const DialogModel& dialog) override;
    void close(Id id) override;

private:
    std::map<std::string, std::string> m_mapAnswers;
    std::map<Id, Handlers> m_mapOpen;
    Id m_nNextId = 1;
};

// The platform's presenter, or the policy one when none is installed.
DialogPresenter& dialogPresenter();
PolicyDialogPresenter& policyDialogPresenter();

} // namespace orva::host
