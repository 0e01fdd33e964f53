// CToObjectCIOS: the main-thread targets of the posted bridge commands, and the hand-off
// that queues them on the main loop.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace orva {

class OrvaEditBox;
class OrvaSystemFont;

class CToObjectCIOS {
public:
    // Runs the task on the main loop after the current work item; false when there is no
    // main loop (the command is dropped).
    static bool performOnMainThread(std::function<void()> task);

    static void postCmdToMainThread(int cmd, int param1, int param2);
    static void postCmdToAlert(const std::string& text);
    static void captureScreen();
    static void showWebview(bool show);
    static void showExternalWebview(const std::string& url, int x, int y, int width, int height,
                                    bool closeButton);
    static void closeWebview();
    static void runtimeJSCallWebviewJS(const std::string& functionName, const std::string& jsonParam,
                                       const std::string& callback);
    static void setScreenWakeLock(bool on);
    static void setSensorAble(bool on);

    // The edit box's commands (CToObjectCEditBox.cpp).
    static void postCmdToEditBox(int cmd, int param1, int param2, bool flag, const std::string& text);
    static void setEditBoxStyle(OrvaEditBox& editBox, const std::string& style);
    static void paserStyle(OrvaEditBox& editBox, const std::string& key, const std::string& value);
    static int styleValueToInt(const std::string& value);

    // The font's tables as one sfnt file image (calloc'd, the caller frees it), its size in
    // r_size; null for a null font. Runs on the caller's thread.
    static uint8_t* fontDataForCGFont(const OrvaSystemFont* font, int64_t* r_size);
};

} // namespace orva
