// The bridge entry points: plain functions through which engine code on any thread asks the
// main thread for platform work. "Posted" entry points copy their values, queue the work on
// the main loop (also when called on the main thread) and return at once; the work then runs
// on the main thread in posting order. A platform object that does not exist makes the
// command a no-op.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace orva {

class OrvaVideoPlayer;
struct BitmapData;

// Main-thread command for the engine root (reload, history back, render reset, ...). Posted.
void CToObjectCPostCmdToMainThread(int cmd, int param1, int param2);
// Queues the text for the alert box. Posted; the caller may free the text at once.
void CToObjectCAlert(const char* text);

// The JS thread's run loop (thread mode 2). RunJSLoop is the JS thread's body: it clears the
// stop flag, makes the loop, runs beforeRun on it (the thread's start, which runs the start
// script), ticks every 16 ms and returns once a tick sees the flag. StopJSLoop sets the flag
// from any thread. PostToJSLoop runs a task on that loop between ticks (one posted during
// beforeRun waits for it); it is dropped when no loop runs or the flag is set.
void CToObjectCRunJSLoop(const std::function<void()>& beforeRun);
void CToObjectCStopJSLoop();
void CToObjectCPostToJSLoop(std::function<void()> task);

// Snapshot of the game view on the main thread, handed to input delivery. Posted.
void CToObjectCCaptureScreen();

// The one native edit box. PostCmdToEditBox posts command 1-23 (other numbers do nothing) with
// its two ints, flag and text; the named entry points post one command each in a fixed
// pattern. GetEditBoxValue reads the native value on the calling thread (empty without an
// edit box).
void CToObjectCPostCmdToEditBox(int cmd, int param1, int param2, bool flag, const char* text);
std::string CToObjectCGetEditBoxValue();
void CToObjectCSetEditBoxX(int x);
void CToObjectCSetEditBoxY(int y);
void CToObjectCSetEditBoxWidth(int width);
void CToObjectCSetEditBoxHeight(int height);
void CToObjectCSetEditBoxValue(const char* text);
void CToObjectCSetEditBoxStyle(const char* style);
void CToObjectCSetEditBoxVisible(bool visible);
void CToObjectCSetEditBoxFocus();
void CToObjectCSetEditBoxBlur();
void CToObjectCSetEditBoxColor(int argb);
void CToObjectCSetEditBoxFontSize(int size);
void CToObjectCSetEditBoxPos(int x, int y);
void CToObjectCSetEditBoxSize(int width, int height);
void CToObjectCSetEditBoxCursorPosition(int position);
void CToObjectCSetEditBoxMaxLength(int length);
void CToObjectCSetEditBoxPassword(bool on);
void CToObjectCSetEditBoxRegular(const char* pattern);
void CToObjectCSetEditBoxNumberOnly(bool on);
void CToObjectCSetEditBoxMultiAble(bool on);
void CToObjectCSetEditBoxForbidEdit(bool on);
void CToObjectCSetEditBoxReturnKeyType(int type);
void CToObjectCSetEditBoxKeyboardType(int type);
void CToObjectCSetEditBoxPrompt(const char* placeholder);

// Local notifications, on the caller's thread; nothing while the configuration's
// notification switch is off. The start time counts milliseconds from now.
void CToObjectCSetRepeatNotify(int id, int64_t startTime, int repeatType, const char* ticker,
                               const char* title, const char* desc);
void CToObjectCSetOnceNotify(int id, int64_t startTime, const char* ticker, const char* title,
                             const char* desc);
void CToObjectCDeleteOnceNotify(int id);
void CToObjectCDeleteAllNotify();

// The web-view overlay. Show and hide keep the page; ShowExternalWebview opens the URL at a
// rectangle in pixels (0 width or height: the whole screen that way); only http and https
// pages open. CallWebviewJS reaches the page only while the overlay is visible; otherwise the
// call, as script text, is the object of the notification "quarnCallOrvaBroswerJS". All posted.
void CToObjectCShowWebview();
void CToObjectCHideWebview();
void CToObjectCShowExternalWebview(const char* url, int x, int y, int width, int height, bool closeButton);
void CToObjectCCloseExternalWebview();
void CToObjectCCallWebviewJS(const char* functionName, const char* jsonParam, const char* callback);

// Keeps the screen awake (or lets it dim again); switches the motion sensor on or off. Posted.
void CToObjectCSetScreenWakeLock(bool on);
void CToObjectCSetSensorAble(bool on);

// Calls a registered native class by name on the calling thread (the JS thread) and returns
// its JSON answer ("{}" for failures and methods without a result). The static flag is not used.
std::string CToObjectCCallMethod(int objID, bool isStatic, const char* className, const char* methodName,
                                 const char* param);

// The music player kept by the runtime entry object (JCMp3Player). Run at once on the
// caller's thread (the JS thread); nothing happens before the runtime entry object exists.
void CToObjectCPlayMp3(const char* path, int loopCount, float startTime);
void CToObjectCSetMp3Volume(float volume);
void CToObjectCStopMp3();
void CToObjectCPauseMp3();
void CToObjectCResumeMp3();
void CToObjectCSetMp3CurrentTime(double seconds);
double CToObjectCGetMp3CurrentTime();
double CToObjectCGetMp3Duration();

// Device queries; run at once on the caller's thread. The identifier is upper-case UUID text,
// the same on every start, empty when the host has none. Memory figures are KiB; used and
// available memory answer INT64_MAX when the system cannot tell. Total memory also writes the
// virtual-memory counters to the system log.
std::string CToObjectCGetGuid();
int64_t CToObjectCGetTotalMem();
int64_t CToObjectCGetUsedMem();
int64_t CToObjectCGetAvailableMem();
float CToObjectCGetScreenInch();
int CToObjectCGetNetworkType();
// The device facts as pretty-printed JSON (values all texts).
std::string CToObjectCGetDeviceInfo();
std::string CToObjectCGetAppVersion();
std::string CToObjectCGetAppLocalVersion();

// The system font (the family the package's setting "systemFont" names, else DejaVu Sans) as
// one TrueType/OpenType file image: calloc'd, the caller frees it; its size in r_size. Null
// (r_size untouched) when the system has no such font or its file is not a sound font.
uint8_t* CToObjectCGetSystemFontData(int64_t* r_size);
// Writes that image to the path through a temporary file renamed into place, after FreeType
// has opened it; the path, or "" with nothing written. r_size (may be null) gets the size
// written (0 for none).
std::string CToObjectCWriteSystemFontFile(const std::string& path, int64_t* r_size);
// Where the exported system font lives: the cache root followed by "ios.ttf"; "" before the
// engine has a cache root.
std::string CToObjectCGetSystemFontFilePath();
// The exported system font's path, written once when it is not there yet; "" when it cannot be.
std::string CToObjectCExportSystemFont();

// The video players (OrvaVideoPlayer). Run at once on the caller's thread. A handle holds one
// reference to its player; every entry point does nothing (getters leave their out value)
// for an empty handle. The emitter is called on the player's decode thread.
using VideoHandle = std::shared_ptr<OrvaVideoPlayer>;
void CToObjectCVideoCreate(VideoHandle& r_handle, std::function<void(const char*)> emitter);
void CToObjectCVideoRelease(VideoHandle& handle);
void CToObjectCVideoLoad(const VideoHandle& handle, const char* url);
void CToObjectCVideoPlay(const VideoHandle& handle);
void CToObjectCVideoPause(const VideoHandle& handle);
void CToObjectCVideoIsPaused(const VideoHandle& handle, bool& r_value);
void CToObjectCVideoGetVideoWidth(const VideoHandle& handle, double& r_value);
void CToObjectCVideoGetVideoHeight(const VideoHandle& handle, double& r_value);
void CToObjectCVideoSetX(const VideoHandle& handle, double value);
void CToObjectCVideoSetY(const VideoHandle& handle, double value);
void CToObjectCVideoSetWidth(const VideoHandle& handle, double value);
void CToObjectCVideoSetHeight(const VideoHandle& handle, double value);
void CToObjectCVideoGetWidth(const VideoHandle& handle, double& r_value);
void CToObjectCVideoGetHeight(const VideoHandle& handle, double& r_value);
void CToObjectCVideoGetCurrentTime(const VideoHandle& handle, double& r_value);
void CToObjectCVideoSetCurrentTime(const VideoHandle& handle, double seconds);
void CToObjectCVideoGetDuration(const VideoHandle& handle, double& r_value);
void CToObjectCVideoSetVolume(const VideoHandle& handle, double volume);
void CToObjectCVideoGetVolume(const VideoHandle& handle, double& r_value);
void CToObjectCVideoSetMuted(const VideoHandle& handle, bool muted);
void CToObjectCVideoGetMuted(const VideoHandle& handle, bool& r_value);
void CToObjectCVideoSetLoop(const VideoHandle& handle, bool loop);
void CToObjectCVideoGetLoop(const VideoHandle& handle, bool& r_value);
void CToObjectCVideoSetAutoplay(const VideoHandle& handle, bool on);
void CToObjectCVideoGetAutoplay(const VideoHandle& handle, bool& r_value);
void CToObjectCVideoGetReadyState(const VideoHandle& handle, unsigned int& r_value);
void CToObjectCVideoIsFrameUpdate(const VideoHandle& handle, bool& r_value);
// Render thread: while the player plays, its newest frame into the bitmap (resized to the
// frame); while it is paused, or before its first frame, the bitmap stays as it was.
void CToObjectCVideoCopyFrame(const VideoHandle& handle, BitmapData& bitmap);

// Blur and focus handlers of the script, on entering the background and the foreground
// (thread mode 1 only); evalScriptString is the task body of the runtime's runJS.
void callScriptOnBlur();
void callScriptOnFocus();
void evalScriptString(const std::string& script);

} // namespace orva
