// GlEditBoxPresenter: draws the keyboard bar of the native edit box over the game view, after
// the frame, with GL: the bar is composed in memory (rectangles, and text through FreeType
// with the system's DejaVu and Droid fallback fonts; without a font only the boxes and the
// caret), uploaded as one texture when the scene changes and drawn as one quad. Every piece
// of GL state it touches is put back, so the engine's own cached state stays true. Like the
// logging presenter it writes showing and hiding to the log. Main thread.
#pragma once

#include "host/EditBoxPresenter.h"
#include "host/GLView.h"

#include <cstdint>
#include <memory>
#include <vector>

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

    struct Image {
        int width = 0, height = 0;
        std::vector<uint8_t> rgba; // rows top to bottom
    };
    // The bar as drawn, at the given pixels per point.
    Image compose(const EditBoxScene& scene, float scale);
    bool hasFont() const;

private:
    struct Font;
    struct GL;

    EditBoxScene m_scene;
    bool m_bDirty = true;
    std::unique_ptr<Font> m_pFont;
    std::unique_ptr<GL> m_pGL;
};

} // namespace orva::host
