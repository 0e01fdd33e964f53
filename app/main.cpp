// The host program: brings up the GL view (a window when a display is there, else headless)
// and drives its frame loop on the main run loop.
#include "app/HostOptions.h"
#include "host/DisplayDriver.h"
#include "host/GLView.h"
#include "host/Platform.h"
#include "host/RunLoop.h"
#include "host/SystemLog.h"
#include "resource/JCImageIO.h"

#include <GLES2/gl2.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace orva;

namespace {

constexpr long kHeadlessDefaultFrames = 180;

bool writeScreenshot(host::GLView& view, const std::string& path) {
    std::vector<uint8_t> pixels = view.snapshot();
    if (pixels.empty()) return false;
    std::vector<const uint8_t*> rows(size_t(view.pixelHeight()));
    for (size_t y = 0; y < rows.size(); ++y)
        rows[y] = pixels.data() + y * size_t(view.pixelWidth()) * 4;
    return saveAsPngFile(path.c_str(), rows.data(), view.pixelWidth(), view.pixelHeight(), 8);
}

} // namespace

int main(int argc, char** argv) {
    app::HostOptions options;
    std::string error;
    if (!app::parseHostOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
        std::fprintf(stderr, "quarn: %s\n%s", error.c_str(), app::hostUsage());
        return 2;
    }
    if (options.help) {
        std::fputs(app::hostUsage(), stdout);
        return 0;
    }

    host::RunLoop mainLoop;
    host::platform().mainLoop = &mainLoop;

    host::GLViewConfig config;
    config.widthPoints = options.widthPoints;
    config.heightPoints = options.heightPoints;
    config.scale = options.scale;
    std::unique_ptr<host::GLView> view;
    if (!options.headless) view = host::createWindowGLView(config, &error);
    if (!view) view = host::createHeadlessGLView(config, &error);
    if (!view) {
        std::fprintf(stderr, "quarn: no GL view: %s\n", error.c_str());
        return 1;
    }
    host::systemLog().write(std::string("GL view: ") + view->kind() + " " +
                            std::to_string(view->pixelWidth()) + "x" + std::to_string(view->pixelHeight()) +
                            ", OpenGL ES " + std::to_string(view->glesMajorVersion()) +
                            (view->robustAccess() ? ", robust" : ""));

    long frames = options.frames;
    if (frames < 0 && std::string(view->kind()) == "headless") frames = kHeadlessDefaultFrames;

    host::DisplayDriver driver(mainLoop, *view);
    driver.start([&] {
        glClearColor(0.05f, 0.35f, 0.15f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        if ((frames >= 0 && long(driver.frameCount()) + 1 >= frames) || view->closeRequested())
            mainLoop.stop();
    });
    if (frames == 0) mainLoop.post([&] { mainLoop.stop(); });
    mainLoop.run();
    driver.stop();

    int rc = 0;
    if (!options.screenshot.empty()) {
        if (writeScreenshot(*view, options.screenshot)) {
            host::systemLog().write("screenshot written to " + options.screenshot);
        } else {
            std::fprintf(stderr, "quarn: can't write %s\n", options.screenshot.c_str());
            rc = 1;
        }
    }
    host::platform().mainLoop = nullptr;
    return rc;
}
