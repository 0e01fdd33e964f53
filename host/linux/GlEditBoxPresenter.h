// GlEditBoxPresenter: draws the keyboard bar of the native edit box over the game view, after
// the frame, with GL: the bar is composed in memory (rectangles, and text through FreeType
// with the system's DejaVu and Droid fallback fonts; without a font only the boxes and the
// caret), uploaded as one texture when the scene changes and drawn as one quad. Every piece
// of GL state it touches is put back, so the engine's own cached state stays true. Like the
// logging presenter it writes showing and hiding to the log. Main thread.
#pragma once

#include "host/EditBoxPresenter.h"
#include "host/GLView.h"
#include "host/linux/GlTextRaster.h"

namespace orva::host {

class GlEditBoxPresenter final : public EditBoxPresenter {
public:
    GlEditBoxPresenter();
    ~GlEditBoxPresenter() override;
    GlEditBoxPresenter(const GlEditBoxPresenter&) = delete;
    GlEditBoxPresenter& operator=(const GlEditBoxPresenter&) = delete;

    void update(const EditBoxScene& scene) override;
    // Draws the shown bar into the view's framebuffer, with the view's context current.
    void draw(GLView& view);
    // Frees the GL objects; the view's context must be current.
    void releaseGL();

    using Image = RasterImage;
    // The bar as drawn, at the given pixels per point.
    Image compose(const EditBoxScene& scene, float scale);
    bool hasFont() const;

private:
    EditBoxScene m_scene;
    bool m_bDirty = true;
    RasterFont m_font;
    GlOverlayQuad m_quad;
};

} // namespace orva::host
