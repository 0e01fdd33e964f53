// GlDialogPresenter: the window's dialogs, drawn over the game view after the frame with GL
// and answered with the pointer. Each open dialog, the last shown on top, is its dimmed layer
// over the whole view, the white panel and the panel's elements; the model's screen is fitted
// into the view (uniform scale, centred), so a dialog laid out for another screen still shows
// whole. While a dialog is open it takes every press: a press and release on the same button
// of the top dialog presses it, any other touch goes to that dialog's touch handlers in
// screen points. Main thread.
#pragma once

#include "host/DialogPresenter.h"
#include "host/GLView.h"
#include "host/linux/GlTextRaster.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orva::host {

class GlDialogPresenter final : public DialogPresenter {
public:
    GlDialogPresenter();
    ~GlDialogPresenter() override;

    Id show(const DialogModel& dialog, Handlers handlers) override;
    void update(Id id, const DialogModel& dialog) override;
    void close(Id id) override;

    // Draws the open dialogs into the view's framebuffer, with the view's context current.
    void draw(GLView& view);
    // Frees the GL objects; the view's context must be current.
    void releaseGL();
    // A pointer event in view points; true when the dialogs took it (the game must not see
    // it). The events of one press go where its first one went.
    bool routePointer(const PointerEvent& event);
    // For a program that ended up without a window: the open dialogs and every later one go
    // to the target (the policy presenter), under the ids this presenter gave; nothing is
    // drawn or routed any more.
    void relayTo(DialogPresenter& target);

    // Decodes a picture file (PNG, JPEG) for Image elements, straight alpha; nothing when it
    // does not. The host has no decoder of its own: the app gives the engine's. Without one
    // pictures are grey boxes.
    using PictureReader = std::function<std::optional<RasterImage>(const std::string& path)>;
    void setPictureReader(PictureReader reader) { m_fPictureReader = std::move(reader); }

    // The open dialogs as drawn over a view of that size (premultiplied, clear where the game
    // shows through).
    RasterImage compose(int pixelWidth, int pixelHeight, float scale);
    bool hasFont() const { return m_font.hasFont(); }
    bool hasOpen() const { return !m_vOpen.empty(); }

private:
    struct Open {
        Id id = 0;
        DialogModel model;
        Handlers handlers;
        Id relayed = 0;
    };
    // Screen points to view pixels.
    struct Fit {
        double scale = 1, x = 0, y = 0;
    };
    Fit fitOf(const DialogModel& model) const;
    Open* find(Id id);
    void composeDialog(RasterImage& img, const DialogModel& model);
    const DialogElement* buttonAt(const DialogModel& model, double x, double y) const;

    std::vector<Open> m_vOpen; // bottom to top
    Id m_nNextId = 1;
    bool m_bDirty = true;
    DialogPresenter* m_pRelay = nullptr;
    RasterFont m_font;
    RasterFont m_boldFont;
    GlOverlayQuad m_quad;
    PictureReader m_fPictureReader;
    // The view last drawn into, to place pointer events.
    int m_nViewWidth = 0, m_nViewHeight = 0;
    float m_fViewScale = 1;
    // The press in progress: taken by the dialogs or not, and the button it began on.
    enum class Press { None, Game, Dialogs } m_ePress = Press::None;
    Id m_nPressDialog = 0;
    std::optional<std::string> m_strPressButton;
};

} // namespace orva::host
