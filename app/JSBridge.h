// JSBridge: the one class through which the game script reaches the app's services and
// through which they answer. The script calls its class methods by selector through the
// reflection bridge (quarn.callMethod with id -1 and the class "JSBridge"): each takes no
// argument or one JSON text, only schedules its work on the main thread and returns at once.
// Answers go back as callbacks named "oTj_..." with a JSON text, and only once the script
// has called initShell: (except "initDev"). Purchase and upload results that come earlier are
// kept and sent once the script is ready; every other early reply is dropped. The bridge
// also watches reachability for the view controller's network gate and tells the script
// the network state.
//
// One bridge is installed at a time: sharedInstance() makes one on first use; a bridge
// constructed explicitly (a test's) stands in while it lives. Main thread, except
// sharedInstance() and callJSMethod(), which any thread may call.
#pragma once

#include "app/AudioDelegate.h"
#include "app/IAPDelegate.h"
#include "app/LocationServiceDelegate.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace orva::host {
class Reachability;
}

namespace orva::app {

class JSBridge final : public IAPDelegate, public AudioDelegate, public LocationServiceDelegate {
public:
    using NetworkBlock = std::function<void(int status)>;

    JSBridge();
    ~JSBridge() override;
    JSBridge(const JSBridge&) = delete;
    JSBridge& operator=(const JSBridge&) = delete;

    static JSBridge* sharedInstance();
    // The script-callable selectors in table order (44), and the callback names (21).
    static const std::vector<std::string>& selectors();
    static const std::vector<std::string>& callbackNames();

    // Network watcher: the block gets the current status at once, then every change
    // (0 not reachable, 1 Wi-Fi, 2 cellular).
    void registerDelegates(NetworkBlock block);
    void unregisterDelegates();
    void reachabilityChanged();
    void callJSOnNet();

    // Sends a callback to the script in a later turn of the main loop. Any thread.
    void callJSMethod(const std::string& name, const std::string& params);
    void initShell();
    void initDev();
    // The parameter text as a JSON object; anything else reads as an empty object.
    static nlohmann::json decodeParams(const std::string& text);

    // IAPDelegate
    void didPurchasedTransaction(const PurchaseTransaction* transaction, int64_t code) override;
    // LocationServiceDelegate
    void fetchLocationSuccess(double latitude, double longitude) override;
    // AudioDelegate
    void recordBegined() override {}
    void audioPlaying(double, double) override {}
    void recordingWithResidualTime(double, bool) override {}
    void recordingUpdateVoice(double level) override;
    void recordFinshed(const std::string& fileId, const std::string& text) override;
    void recordError() override;
    void audioPlayBegined(bool success, double seconds) override;
    void audioPlayFinished() override;
    void onEnterRoom(int result) override;
    void onExitRoom(int result) override;
    void onGMEEnableMic(int result, bool isEnabled) override;
    void onGMEEnableSpeaker(int result, bool isEnabled) override;
    void onGMEBanUserVoice(int result, const std::string& openId) override;
    void onGMEUserUpdate(int eventId, const std::vector<std::string>* users) override;

    bool jsReady() const { return m_bJsReady; }
    int lastNetworkStatus() const { return m_nLastNetworkStatus; }
    bool isPlayRecord() const { return m_bIsPlayRecord; }
    void setPlayRecord(bool playRecord) { m_bIsPlayRecord = playRecord; }

private:
    static void registerReflectionClass();
    void send(const std::string& name, const std::string& params);

    std::atomic<bool> m_bJsReady{false};
    int m_nLastNetworkStatus = -1;
    bool m_bIsPlayRecord = false;
    NetworkBlock m_fNetworkChangeBlock;
    host::Reachability* m_pHostReachability = nullptr;
    std::unique_ptr<host::Reachability> m_pOwnReachability;
    bool m_bObserving = false;

    // Replies held until the script is ready, with the lock that orders them against it.
    std::mutex m_readyMutex;
    std::vector<std::pair<std::string, std::string>> m_vHeldReplies;

    // Posted work finds the bridge through this token, or finds it gone.
    std::shared_ptr<JSBridge*> m_pSelf = std::make_shared<JSBridge*>(this);
    JSBridge* m_pPrevious = nullptr;
};

} // namespace orva::app
