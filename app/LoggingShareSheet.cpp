// The desktop has no share sheet: what would be shared is logged by its size, never its
// pixels, and the sheet is closed as the user closes it.
#include "app/ShareServices.h"
#include "host/Platform.h"
#include "host/SystemLog.h"

namespace orva::app {

namespace {

class LoggingShareSheet final : public ShareSheet {
public:
    void present(const std::vector<Picture>& items, bool, std::function<void()> completion) override {
        for (const Picture& picture : items)
            host::systemLog().write("[share] a picture of " + std::to_string(picture.width) + "x" +
                                    std::to_string(picture.height));
        if (completion) completion();
    }
};

} // namespace

ShareSheet& loggingShareSheet() {
    static LoggingShareSheet s_sheet;
    return s_sheet;
}

} // namespace orva::app
