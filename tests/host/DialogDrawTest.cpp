// The window's dialogs: drawn over a real headless GL frame, composed with real FreeType and
// real picture files, and answered through pointer events as the window delivers them.
#include "app/PhotoPicker.h"
#include "host/Platform.h"
#include "host/RunLoop.h"
#include "host/linux/GlDialogPresenter.h"
#include "resource/JCImageIO.h"
#include "support/HeadlessGL.h"
#include "support/TempDir.h"

#include <GLES3/gl3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

using namespace orva;
using host::DialogElement;
using orva::test::HeadlessGL;
using orva::test::Rgba;
using orva::test::TempDir;

namespace {

// Every pixel gets the same colour, so a test can sample the drawn picture anywhere inside its
// frame. JPEG data is packed as three bytes a pixel, dropping alpha, and PNG data as four. A
// failed ASSERT here records the failure but leaves only this helper; the calling test carries on.
void writePicture(const std::string& path, int width, int height, Rgba color, bool jpeg = false) {
    std::vector<uint8_t> pixels;
    for (int i = 0; i < width * height; ++i)
        pixels.insert(pixels.end(), color.begin(), color.begin() + (jpeg ? 3 : 4));
    if (jpeg) {
        ASSERT_TRUE(saveAsJpegFile(width, height, 24, pixels.data(), 95, path.c_str()));
        return;
    }
    // The PNG writer takes one pointer per row. They point into pixels, which must not grow or go
    // away before the save.
    std::vector<const uint8_t*> rows;
    for (int y = 0; y < height; ++y)
        rows.push_back(pixels.data() + size_t(y) * size_t(width) * 4);
    ASSERT_TRUE(saveAsPngFile(path.c_str(), rows.data(), width, height, 8));
}

// A panel on a 200 x 150 point screen: a title, an image, and two buttons.
host::DialogModel payModel(const std::string& image) {
    // Element frames are relative to mainView, not to the screen: ok at (10, 80) in a panel at
    // (40, 20) lands at screen point (50, 100), which is pixel (100, 200) at scale 2.
    host::DialogModel m;
    m.name = "pay";
    m.screen = {0, 0, 200, 150};
    m.mainView = {40, 20, 120, 110};
    m.elements = {
        {DialogElement::Label, "title", {0, 0, 120, 20}, "Pay now?", 14, true, 0x202020},
        {DialogElement::Image, "picture", {10, 25, 40, 40}, image},
        {DialogElement::Button, "ok", {10, 80, 45, 24}, "OK", 14},
        {DialogElement::Button, "no", {65, 80, 45, 24}, "No", 14},
    };
    return m;
}

// Reads without a bounds check, so x and y must lie inside the image. Row 0 is the top row.
Rgba at(const host::RasterImage& img, int x, int y) {
    const uint8_t* p = img.rgba.data() + (size_t(y) * size_t(img.width) + size_t(x)) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// The right and bottom edges are exclusive. The box is not clipped to the image, so callers must
// keep it inside.
int countPixels(const host::RasterImage& img, host::RasterBox box, bool (*pred)(Rgba)) {
    int n = 0;
    for (int y = box.y; y < box.bottom(); ++y)
        for (int x = box.x; x < box.right(); ++x)
            n += pred(at(img, x, y)) ? 1 : 0;
    return n;
}

// Alpha is compared as well. The bytes are widened to int first so that a difference may go
// negative before abs.
bool near(Rgba a, Rgba b, int tolerance) {
    for (size_t i = 0; i < 4; ++i)
        if (std::abs(int(a[i]) - int(b[i])) > tolerance) return false;
    return true;
}

// Finds text ink: the grey placeholder (200) and the white panel both fail this test, so neither
// is counted as text.
bool dark(Rgba p) {
    return p[0] < 120 && p[1] < 120 && p[2] < 120;
}

// Looser than dark, so that thin or pale strokes such as a button's border and smoothed glyph
// edges count too.
bool notWhite(Rgba p) {
    return p[0] < 250 || p[1] < 250 || p[2] < 250;
}

} // namespace

// The parameter goes to HeadlessGL as its last argument: true runs the test on an ES 2 context,
// false on ES 3.
class DialogDrawTest : public ::testing::TestWithParam<bool> {};

TEST_P(DialogDrawTest, DrawnOverTheFrameAndTheGLStateIsLeftAsFound) {
    TempDir dir;
    writePicture(dir.file("green.png"), 8, 8, {30, 180, 60, 255});
    HeadlessGL gl(200, 150, 2.0f, GetParam());
    QUARN_REQUIRE_GL(gl);
    gl.bindDefault();
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);

    // The engine's state of the moment, which the dialogs must not disturb.
    const test::CachedGLState engineState;

    host::GlDialogPresenter presenter;
    presenter.setPictureReader(&app::readDialogPicture);
    ASSERT_TRUE(presenter.hasFont());
    const auto id = presenter.show(payModel(dir.file("green.png")), {});
    // The presenter draws straight over the red frame cleared above, as it would over a finished
    // game frame.
    presenter.draw(gl.view());

    // The state is checked before the scissor test is turned off, since that call would itself
    // change what is being compared. With the scissor off, the later glClear reaches the whole
    // frame.
    engineState.expectKept();
    glDisable(GL_SCISSOR_TEST);

    // Pixels at scale 2: the panel spans (80, 40) to (320, 260).
    EXPECT_TRUE(near(gl.pixel(20, 20), {153, 0, 0, 255}, 2)) << "the game, dimmed";
    EXPECT_TRUE(near(gl.pixel(390, 290), {153, 0, 0, 255}, 2));
    // Pixel (200, 184) is screen point (100, 92), or (60, 72) in the panel: below the picture,
    // which ends at 65, and above the buttons, which start at 80.
    EXPECT_EQ(gl.pixel(200, 184), (Rgba{255, 255, 255, 255})); // the panel between its elements
    // Pixel (140, 130) is (30, 45) in the panel, the centre of the picture's frame. The 8 x 8 file
    // covers 80 x 80 pixels there, and a flat colour stays exact however it is enlarged.
    EXPECT_EQ(gl.pixel(140, 130), (Rgba{30, 180, 60, 255}));   // the picture, enlarged to its frame
    int buttonInk = 0, buttonBorder = 0;
    // These bounds are the ok button in pixels, 90 wide and 48 high. Its top row and left column
    // hold 90 + 48 - 1 = 137 pixels, so asking for more than 100 leaves room for corners that are
    // not fully inked.
    for (int y = 200; y < 248; ++y)
        for (int x = 100; x < 190; ++x) {
            const bool ink = notWhite(gl.pixel(x, y));
            buttonInk += ink ? 1 : 0;
            buttonBorder += ink && (x == 100 || y == 200) ? 1 : 0;
        }
    EXPECT_GT(buttonBorder, 100);
    EXPECT_GT(buttonInk, buttonBorder + 40) << "the title inside the border";

    // Closed, the next frame shows the game alone.
    glClear(GL_COLOR_BUFFER_BIT);
    presenter.close(id);
    presenter.draw(gl.view());
    EXPECT_EQ(gl.pixel(20, 20), (Rgba{255, 0, 0, 255}));
    // GL objects can only be deleted while their context lives, so they are released before gl
    // goes out of scope.
    presenter.releaseGL();
}

INSTANTIATE_TEST_SUITE_P(BothGLVersions, DialogDrawTest, ::testing::Values(false, true),
                         [](const auto& p) { return p.param ? "ES2" : "ES3"; });

TEST(DialogCompose, PicturesShowTheirFileElseAGreyBoxAndWebPagesSaySo) {
    TempDir dir;
    writePicture(dir.file("blue.png"), 3, 3, {20, 40, 220, 255});
    writePicture(dir.file("wide.jpg"), 400, 400, {240, 200, 20, 255}, true);
    // The file starts with a PNG signature but has no image behind it, so it can be recognised as
    // a PNG and must still fail to decode without harm to the dialog.
    dir.write("broken.png", "\x89PNG\r\n\x1a\n not really");
    const Rgba grey{200, 200, 200, 255};
    struct Case {
        const char* name;
        DialogElement::Kind kind;
        std::string text;
        Rgba colour; // inside the frame, off its text
        // Zero for PNG and for the grey box, which must match exactly; 8 for JPEG, whose
        // compression is lossy.
        int tolerance;
        bool textShown;
    } cases[] = {
        {"png", DialogElement::Image, dir.file("blue.png"), {20, 40, 220, 255}, 0, false},
        {"jpeg", DialogElement::Image, dir.file("wide.jpg"), {240, 200, 20, 255}, 8, false},
        {"package image name", DialogElement::Image, "guanbianniu", grey, 0, false},
        {"broken file", DialogElement::Image, dir.file("broken.png"), grey, 0, false},
        {"folder", DialogElement::Image, dir.path(), grey, 0, false},
        {"web page", DialogElement::Web, "file:///index.html", grey, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host::GlDialogPresenter presenter;
        presenter.setPictureReader(&app::readDialogPicture);
        host::DialogModel m = payModel("");
        m.elements = {{c.kind, "e", {10, 10, 60, 60}, c.text}};
        presenter.show(m, {});
        // The 200 x 150 point screen fills 400 x 300 pixels, exactly 2 pixels a point. The element
        // at (10, 10) in the panel at (40, 20) therefore starts at pixel (100, 60) and is 120
        // pixels square.
        const host::RasterImage img = presenter.compose(400, 300, 2);
        const host::RasterBox frame{100, 60, 120, 120}; // in pixels
        // Two opposite corners, (102, 62) and (217, 177), show that the picture fills its frame,
        // whether a 3 x 3 file is enlarged or a 400 x 400 one reduced. They also stay clear of
        // text in the middle.
        EXPECT_TRUE(near(at(img, frame.x + 2, frame.y + 2), c.colour, c.tolerance));
        EXPECT_TRUE(near(at(img, frame.right() - 3, frame.bottom() - 3), c.colour, c.tolerance));
        // Compares two bools: dark ink must appear when textShown is set and must be missing
        // otherwise, so a picture that fails to load does not print its path over the grey box.
        EXPECT_EQ(countPixels(img, frame, dark) > 50, c.textShown);
    }
}

TEST(DialogCompose, TextWrapsInsideItsFrame) {
    host::GlDialogPresenter presenter;
    presenter.setPictureReader(&app::readDialogPicture);
    host::DialogModel m = payModel("");
    m.elements = {{DialogElement::Text, "t", {10, 10, 60, 80}, "one two three four five six", 12}};
    presenter.show(m, {});
    const host::RasterImage img = presenter.compose(400, 300, 2);
    // The frame is (100, 60) to (220, 220): the words go on below the first line, not past
    // the right edge.
    EXPECT_GT(countPixels(img, {100, 60, 120, 30}, dark), 30);
    EXPECT_GT(countPixels(img, {100, 90, 120, 60}, dark), 30);
    // From just past the frame to the panel's right edge at pixel 320, the panel must stay free of
    // ink.
    EXPECT_EQ(countPixels(img, {221, 60, 99, 160}, dark), 0);
}

namespace {

// What the dialog's handlers heard.
struct Heard {
    std::vector<std::string> log;
    // The handlers keep a pointer to this Heard, so it must stay in place for as long as a dialog
    // may call them. The prefix who tells several dialogs apart in one log.
    host::DialogPresenter::Handlers handlers(const std::string& who = "") {
        host::DialogPresenter::Handlers h;
        h.onButton = [this, who](const std::string& id) { log.push_back(who + "button " + id); };
        h.onTouchBegan = [this, who](double x, double y) { log.push_back(who + "began " + point(x, y)); };
        h.onTouchEnded = [this, who](double x, double y) { log.push_back(who + "ended " + point(x, y)); };
        return h;
    }
    // Coordinates come back through float and a scaling, so they are rounded to whole points
    // before being compared as text.
    static std::string point(double x, double y) {
        return std::to_string(std::lround(x)) + "," + std::to_string(std::lround(y));
    }
};

// A 320 x 480 screen fitted into a 400 x 300 pixel view at scale 2: 0.625 pixels a screen
// point, 100 pixels in from the left. The panel's buttons: ok at (110, 265) to (155, 289),
// no at (165, 265) to (210, 289), in screen points.
struct FittedDialog {
    host::GlDialogPresenter presenter;
    Heard heard;
    host::DialogPresenter::Id id = 0;

    FittedDialog() {
        host::DialogModel m = payModel("");
        m.screen = {0, 0, 320, 480};
        m.mainView = {100, 185, 120, 110};
        id = presenter.show(m, heard.handlers());
        // A pointer event carries only its position, so composing first is what gives the
        // presenter the view size and scale it needs to map events back to screen points.
        presenter.compose(400, 300, 2);
    }
    // Turns a screen point into the view points a window reports: x = 130 is pixel 100 + 130 *
    // 0.625 = 181.25, which is 90.625 at scale 2.
    bool route(host::PointerEvent::Kind kind, double x, double y) {
        return presenter.routePointer({kind, float((100 + x * 0.625) / 2), float(y * 0.625 / 2)});
    }
    bool click(double x0, double y0, double x1, double y1) {
        const bool down = route(host::PointerEvent::Down, x0, y0);
        const bool move = route(host::PointerEvent::Move, (x0 + x1) / 2, (y0 + y1) / 2);
        // The release is routed first in the expression, so it is sent even if an earlier event
        // was refused and no press is left hanging. The result is true only if all three events
        // were taken.
        return route(host::PointerEvent::Up, x1, y1) && down && move;
    }
};

} // namespace

TEST(DialogPointer, APressAndReleaseOnOneButtonPressesItOtherTouchesGoToTheDialog) {
    struct Case {
        const char* name;
        double x0, y0, x1, y1;
        // A press that starts on a button belongs to the button: released elsewhere it is dropped,
        // with no touch reported. One that starts off the buttons stays a touch even when it ends
        // on a button.
        std::vector<std::string> heard;
    } cases[] = {
        {"on the button", 130, 277, 133, 280, {"button ok"}},
        {"off the button before release", 130, 277, 130, 230, {}},
        {"onto another button", 130, 277, 180, 277, {}},
        {"from the panel onto the button", 160, 230, 130, 277, {"began 160,230", "ended 130,277"}},
        {"on the dim layer", 20, 20, 20, 20, {"began 20,20", "ended 20,20"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FittedDialog d;
        EXPECT_TRUE(d.click(c.x0, c.y0, c.x1, c.y1)) << "the game never sees it";
        EXPECT_EQ(d.heard.log, c.heard);
    }
}

TEST(DialogPointer, WithNoDialogTheGameKeepsItsPresses) {
    Heard heard;
    host::GlDialogPresenter presenter;
    presenter.setPictureReader(&app::readDialogPicture);
    for (auto kind : {host::PointerEvent::Down, host::PointerEvent::Move, host::PointerEvent::Up})
        EXPECT_FALSE(presenter.routePointer({kind, 10, 10}));
    // A press the game has stays the game's when a dialog opens under it; the next is the dialog's.
    EXPECT_FALSE(presenter.routePointer({host::PointerEvent::Down, 10, 10}));
    presenter.show(payModel(""), heard.handlers());
    // Ownership is settled by the Down: the Up follows the press the game already has, although a
    // dialog is open by now.
    EXPECT_FALSE(presenter.routePointer({host::PointerEvent::Up, 10, 10}));
    EXPECT_TRUE(presenter.routePointer({host::PointerEvent::Down, 10, 10}));
    EXPECT_TRUE(presenter.routePointer({host::PointerEvent::Up, 10, 10}));
    // (10, 10) is outside the panel, which starts at (40, 20), yet the open dialog still hears it
    // as a touch.
    EXPECT_EQ(heard.log, (std::vector<std::string>{"began 10,10", "ended 10,10"}));
}

TEST(DialogPointer, HandlersMayCloseAndShowDialogsAndOnlyTheTopOneHears) {
    FittedDialog d; // the bottom one
    Heard top;
    host::DialogPresenter::Id first = 0, second = 0;
    host::DialogModel m = payModel("");
    m.screen = {0, 0, 320, 480};
    m.mainView = {100, 185, 120, 110};
    host::DialogPresenter::Handlers firstHandlers, secondHandlers;
    // The lambdas capture by reference because first and second get their ids only when show
    // returns, which is before a click can reach them.
    secondHandlers.onButton = [&](const std::string& id) {
        top.log.push_back("second " + id);
        d.presenter.close(second);
        d.presenter.close(d.id);
    };
    firstHandlers.onButton = [&](const std::string& id) {
        top.log.push_back("first " + id);
        // The handler goes on using its captures after closing its own dialog, so the presenter
        // must keep the running handler alive until it returns.
        d.presenter.close(first); // itself, from inside
        second = d.presenter.show(m, secondHandlers);
    };
    first = d.presenter.show(m, firstHandlers);
    // All three dialogs share one layout, so each click would hit a button of the bottom one too.
    // Its empty log shows that only the top dialog is asked.
    EXPECT_TRUE(d.click(130, 277, 130, 277));
    EXPECT_TRUE(d.click(180, 277, 180, 277));
    EXPECT_EQ(top.log, (std::vector<std::string>{"first ok", "second no"}));
    EXPECT_TRUE(d.heard.log.empty());
    EXPECT_FALSE(d.presenter.hasOpen());
    EXPECT_FALSE(d.route(host::PointerEvent::Down, 130, 277));
    EXPECT_FALSE(d.route(host::PointerEvent::Up, 130, 277));

    // A dialog closed while its button is held hears nothing of the release.
    FittedDialog held;
    EXPECT_TRUE(held.route(host::PointerEvent::Down, 130, 277));
    held.presenter.close(held.id);
    // The release is still taken although no dialog is open: the game never saw the Down and must
    // not get a lone Up.
    EXPECT_TRUE(held.route(host::PointerEvent::Up, 130, 277));
    EXPECT_TRUE(held.heard.log.empty());
}

TEST(DialogRelay, WithoutAWindowThePolicyAnswersUnderTheGivenIds) {
    host::RunLoop loop;
    host::platform().mainLoop = &loop;
    host::GlDialogPresenter presenter;
    presenter.setPictureReader(&app::readDialogPicture);
    Heard heard;
    host::DialogModel a = payModel(""), b = payModel("");
    // The policy presenter looks answers up by dialog name, so the two dialogs need different
    // ones.
    a.name = "relay-a";
    b.name = "relay-b";
    const auto idA = presenter.show(a, heard.handlers("a "));
    const auto idB = presenter.show(b, heard.handlers("b "));
    host::policyDialogPresenter().setAnswer("relay-a", "ok");
    host::policyDialogPresenter().setAnswer("relay-b", "no");
    // Hands over the dialogs already open. The ids from show stay valid, which is why close(idA)
    // can still withdraw a dialog after the relay.
    presenter.relayTo(host::policyDialogPresenter());
    presenter.close(idA); // before its answer comes: it never does
    // Posted after the relay, so the stop runs behind the answer already queued for b.
    loop.post([&] { loop.stop(); });
    loop.run();
    EXPECT_EQ(heard.log, (std::vector<std::string>{"b button no"}));
    EXPECT_FALSE(presenter.routePointer({host::PointerEvent::Down, 130, 277}));
    presenter.close(idB);
    host::policyDialogPresenter().setAnswer("relay-a", "");
    host::policyDialogPresenter().setAnswer("relay-b", "");
    // The loop is a local while the platform object outlives the test, so the pointer is taken out
    // before it dangles.
    host::platform().mainLoop = nullptr;
}

TEST(DialogPhotoPicker, TheLibraryIsPagesOfPhotosToClick) {
    TempDir library;
    for (int i = 1; i <= 12; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "p%02d.png", i);
        // The red value identifies the photo: p01 is 20, p09 is 180, p11 is 220, and p12 at 240
        // still fits a byte.
        writePicture(library.file(name), 4, 4, {uint8_t(i * 20), 100, 50, 255});
    }
    host::GlDialogPresenter presenter;
    presenter.setPictureReader(&app::readDialogPicture);
    host::platform().dialogPresenter = &presenter;
    std::vector<std::string> picked;
    {
        app::DialogPhotoPickerUI picker("cancel");
        picker.presentPicker(
            app::photoLibraryAt(library.path()),
            [&](std::vector<app::PhotoAsset> assets) { picked.push_back(assets.at(0).path()); },
            [&] { picked.push_back("cancelled"); });
        // The screen as its own size: screen points are pixels. A cell's centre shows its photo.
        host::RasterImage img = presenter.compose(320, 480, 1);
        EXPECT_EQ(at(img, 65, 129), (Rgba{20, 100, 50, 255}));
        // Photo 9 sits in the last cell of a three by three page, so photo 10 opens page 2 and
        // photo 11 is second there.
        EXPECT_EQ(at(img, 255, 319), (Rgba{180, 100, 50, 255}));
        auto click = [&](float x, float y) {
            presenter.routePointer({host::PointerEvent::Down, x, y});
            presenter.routePointer({host::PointerEvent::Up, x, y});
        };
        click(257, 410); // next
        img = presenter.compose(320, 480, 1);
        EXPECT_EQ(at(img, 160, 129), (Rgba{220, 100, 50, 255})) << "photo 11 second on page 2";
        EXPECT_TRUE(picked.empty());
        click(160, 129);
        EXPECT_FALSE(presenter.hasOpen());
    }
    host::platform().dialogPresenter = nullptr;
    host::policyDialogPresenter().setAnswer("photos", "");
    // One entry also proves that the cancel callback was not called when the picker closed.
    EXPECT_EQ(picked, (std::vector<std::string>{library.file("p11.png")}));
}
