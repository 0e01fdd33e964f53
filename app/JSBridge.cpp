/*
 * Carries calls from the script to the native services and their answers back. A script call
 * arrives as a selector with one JSON text; the method table gives its handler, which is posted to
 * the main thread and works on the bridge that is current by then. Answers come through delegate
 * methods or callbacks, are built as JSON text and go out through callJSMethod, which holds or
 * drops them until the script has called initShell:. The initDev answer bypasses that gate.
 * Bridges form a stack: a new one becomes current, and its destructor puts the one before it back.
 * Network changes reach the script once registerDelegates has set up the watcher.
 */
#include "app/JSBridge.h"

#include "app/AppDelegate.h"
#include "app/AppServices.h"
#include "app/BridgeParams.h"
#include "app/FileUtils.h"
#include "app/JsonText.h"
#include "app/LaunchView.h"
#include "app/MainScreen.h"
#include "app/Utils.h"
#include "core/JCJson.h"
#include "core/JCLog.h"
#include "core/quarnRuntime.h"
#include "host/NotificationCenter.h"
#include "host/Pasteboard.h"
#include "host/Platform.h"
#include "host/Reachability.h"
#include "platform/ios/CToObjectCIOS.h"
#include "platform/ios/Reflection.h"

#include <boost/filesystem.hpp>

#include <cmath>

namespace orva::app {

namespace {

// The class is registered under this name and replies are addressed to it, so both directions must
// keep using the same constant.
constexpr const char* kClassName = "JSBridge";
// Held replies beyond this many are dropped (logged): results of the store and of uploads
// are few, and a script that never becomes ready must not grow the list for ever.
constexpr size_t kMaxHeldReplies = 256;

// Guards s_current only. It is not recursive and the constructor locks it, so no bridge may be
// created while it is held.
std::mutex s_sharedMutex;
JSBridge* s_current = nullptr;

// Replies that must reach the script even when they come before it is ready.
bool isKeptUntilReady(const std::string& name) {
    // Any other reply that comes early is dropped without a log line. initShell: sends the network
    // and foreground state afresh, so those lose nothing by it, while an order or upload result
    // would not be repeated by itself.
    return name == "oTj_OnOrder" || name == "oTj_UploadResult";
}

// The cache root whose files getCacheSize: counts and deleteCache: deletes.
std::string cacheRoot() {
    // The runtime's own cache path wins; without a runtime, or when its path is empty, the
    // platform's caches folder is used. Trailing slashes are cut, so "/a/b//" becomes "/a/b", but
    // a lone "/" stays and is refused later by deleteCache:.
    std::string root;
    if (quarnRuntime* runtime = quarnRuntime::GetIOSQuarnRuntime()) root = runtime->getRootCachePath();
    if (root.empty()) root = host::platform().cachesPath;
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    return root;
}

// A sound id names one file of the package's "sound" folder.
bool isSoundName(const std::string& id) {
    // Both kinds of slash are refused so that the id cannot lead into another folder, and a zero
    // byte because C file calls would end the path there, before the ".ogg" suffix.
    return !id.empty() && id != "." && id != ".." && id.find('/') == std::string::npos &&
           id.find('\\') == std::string::npos && id.find('\0') == std::string::npos;
}

using Handler = void (*)(JSBridge&, const BridgeParams&);

// The handlers are lambdas without captures, so they convert to plain function pointers. State
// therefore has to come from the bridge argument or from the shared services.
struct Method {
    const char* selector;
    Handler run; // null: the call does nothing at all
};

AppServices& services() {
    return appServices();
}

// The bridge is looked up when the upload ends, not captured when it starts, because the one that
// started it may be gone by then. The name is echoed so the script can tell which upload the
// result belongs to.
void sendUploadResult(const std::string& name, bool ok) {
    if (JSBridge* bridge = JSBridge::sharedInstance())
        bridge->callJSMethod("oTj_UploadResult", JsonText().add("code", ok ? 1 : 0).add("name", name).str());
}

// The bridge's script-callable methods: selector and main-thread work, in the order the
// script interface lists them.
const Method kMethods[] = {
    {"hideSplash", nullptr},
    {"setTips:", nullptr},
    {"setFontColor:", nullptr},
    {"bgColor:", nullptr},
    {"loading:", nullptr},
    {"showTextInfo:", nullptr},
    {"initDev", [](JSBridge& b, const BridgeParams&) { b.initDev(); }},
    {"initShell:", [](JSBridge& b, const BridgeParams&) { b.initShell(); }},
    {"shake:", [](JSBridge&, const BridgeParams& p) { Utils::vibrate(unsigned(p.integer("time"))); }},
    {"reqGps:", [](JSBridge&, const BridgeParams&) { services().location->startUpdateLocation(); }},
    {"openWeb:",
     [](JSBridge&, const BridgeParams& p) {
         if (auto url = p.string("url")) Utils::openURL(*url);
     }},
    {"updateRes:", nullptr},
    {"ps_Eff:",
     [](JSBridge& b, const BridgeParams& p) {
         // Sound effects and recordings are told apart by this flag: while it is off,
         // audioPlayBegined and audioPlayFinished send no oTj_MicPlay. It is cleared even when the
         // id is then refused.
         b.setPlayRecord(false);
         const std::string id = p.string("id", "");
         if (!isSoundName(id)) return;
         const std::string path = host::platform().packagePath + "/sound/" + id + ".ogg";
         // With an error code passed in, a missing or unreadable file gives false instead of an
         // exception, and the call then plays nothing.
         boost::system::error_code ec;
         if (boost::filesystem::is_regular_file(path, ec))
             services().voice->playEffect(int(p.integer("id")), path);
     }},
    {"setOss:",
     [](JSBridge&, const BridgeParams& p) {
         services().objectStorage->switchOss(p.string("accessKeyId", ""), p.string("accessKeySecret", ""),
                                             p.string("endpoint", ""), p.string("bucket", ""));
     }},
    {"exUpload:",
     [](JSBridge&, const BridgeParams& p) {
         const std::string bucket = p.string("bucket", "");
         // An empty or absent bucket leaves the storage on the bucket it already has. A given one
         // must be set before the upload starts.
         if (!bucket.empty()) services().objectStorage->setBucket(bucket);
         // Both callbacks capture their own copy of the name, since the parameters are gone by the
         // time an upload ends.
         const std::string name = p.string("name", "");
         // The storage drops a data URL's header itself.
         services().objectStorage->uploadObject(
             name, p.string("base64", ""), [name] { sendUploadResult(name, true); },
             [name] { sendUploadResult(name, false); });
     }},
    {"delFile:",
     [](JSBridge&, const BridgeParams& p) {
         const std::string bucket = p.string("bucket", "");
         if (!bucket.empty()) services().objectStorage->setBucket(bucket);
         services().objectStorage->deleteObject(p.string("path", ""));
     }},
    {"ossCopyUser:",
     [](JSBridge&, const BridgeParams& p) {
         services().objectStorage->copyObject(p.string("orgName", ""), p.string("tarName", ""));
     }},
    {"pay_getUnOk:",
     [](JSBridge& b, const BridgeParams&) {
         // Replays purchases that are not yet closed, one oTj_OnOrder each, along the same path as
         // a new purchase: code 0, with the receipt. The list is returned by value and lives until
         // the loop ends, so the pointers passed on are valid during each call.
         for (const PurchaseTransaction& t : services().purchase->transactions())
             b.didPurchasedTransaction(&t, 0);
     }},
    {"pay_req:",
     [](JSBridge&, const BridgeParams& p) {
         // Nothing is answered here; the outcome comes later through didPurchasedTransaction, as
         // the bridge is the purchase service's delegate.
         services().purchase->addPayment(p.string("goodID", ""), p.string("uID", ""));
     }},
    {"pay_close:",
     [](JSBridge&, const BridgeParams& p) {
         // dealID is the transaction identifier that oTj_OnOrder carried. Until the script closes
         // it, the purchase service keeps the transaction and pay_getUnOk: can report it again.
         services().purchase->finishTransaction(p.string("dealID", ""));
     }},
    {"shareImg:",
     [](JSBridge&, const BridgeParams& p) { services().share->shareImage(p.string("img64", "")); }},
    {"shareUrl:",
     [](JSBridge&, const BridgeParams& p) {
         services().share->shareUrlTo(int(p.integer("platform")), p.string("url", ""), p.string("title", ""),
                                      p.string("desc", ""));
     }},
    {"callWXCS:",
     [](JSBridge&, const BridgeParams& p) {
         services().share->callCustomerService(p.string("corpId", ""), p.string("url", ""));
     }},
    {"reload:",
     [](JSBridge&, const BridgeParams&) {
         if (quarnRuntime* runtime = quarnRuntime::GetIOSQuarnRuntime()) runtime->reloadUrl();
     }},
    {"doCopy:", [](JSBridge&, const BridgeParams& p) { host::pasteboard().setString(p.string("v", "")); }},
    {"initGME:",
     [](JSBridge&, const BridgeParams& p) { services().voice->initWithOpenId(p.string("openId", "")); }},
    {"uninitGME:", [](JSBridge&, const BridgeParams&) { services().voice->uninit(); }},
    {"ps_Mic:",
     [](JSBridge& b, const BridgeParams& p) {
         // Set before playback starts, so that a start report arriving during playRecord already
         // passes the check in audioPlayBegined.
         b.setPlayRecord(true);
         services().voice->playRecord(p.string("url", ""));
     }},
    {"recordStart:",
     [](JSBridge& b, const BridgeParams& p) {
         // A non-zero result means recording did not start, and the script gets the same state 0
         // that recordError sends. A good start sends nothing here; the first sign of it is a
         // level report with state 1.
         if (services().voice->startRecord(p.number("maxTime")) != 0)
             b.callJSMethod("oTj_OnMic", JsonText().add("state", 0).str());
     }},
    {"recordStop:",
     [](JSBridge&, const BridgeParams& p) { services().voice->stopRecord(p.integer("cancel") == 1); }},
    {"enterRoom:",
     [](JSBridge&, const BridgeParams& p) {
         services().voice->enterRoom(p.string("roomId", ""), p.string("authBuffer", ""));
     }},
    {"exitRoom:", [](JSBridge&, const BridgeParams&) { services().voice->exitRoom(); }},
    {"enableMic:",
     [](JSBridge&, const BridgeParams& p) { services().voice->enableMic(p.boolean("enable")); }},
    {"enableSpeaker:",
     [](JSBridge&, const BridgeParams& p) { services().voice->enableSpeaker(p.boolean("enable")); }},
    {"banUserVoice:",
     [](JSBridge&, const BridgeParams& p) {
         services().voice->banUserVoice(p.string("openId", ""), p.boolean("ban"));
     }},
    {"getCacheSize:",
     [](JSBridge& b, const BridgeParams&) {
         const uint64_t size = FileUtils::folderSizeAtPath(cacheRoot());
         b.callJSMethod("oTj_CacheSize", JsonText().add("size", int64_t(size)).str());
     }},
    {"deleteCache:",
     [](JSBridge&, const BridgeParams&) {
         // The root is worked out again at the time of the call, by the same rule that
         // getCacheSize: uses, so the folder deleted is the one that was measured unless the
         // runtime's path has changed in between.
         const std::string root = cacheRoot();
         // Never the file system's root or a relative folder, whatever the set-up.
         if (root.size() < 2 || root[0] != '/') return;
         FileUtils::deleteFolder(root, true);
     }},
    {"requestStar:", [](JSBridge&, const BridgeParams&) { Utils::requestScore(); }},
    {"reqDnsIp:",
     [](JSBridge&, const BridgeParams& p) {
         // The script's timeout is divided by 1000 before it goes to the service, so 1500 is
         // passed on as 1.5.
         services().dns->getHostIp(
             p.string("host", ""), p.number("timeout") / 1000, [](const std::string& ip) {
                 // The lookup may end after the bridge that asked for it, so the current bridge is
                 // fetched here instead of being captured.
                 if (JSBridge* bridge = JSBridge::sharedInstance())
                     bridge->callJSMethod("oTj_OnDnsIp", JsonText().add("ip", ip).str());
             });
     }},
    {"Ct4_Show:", [](JSBridge&, const BridgeParams&) { services().captcha->verifyCaptcha(); }},
    {"Ct4_Show2:",
     [](JSBridge&, const BridgeParams& p) {
         services().captcha->showCaptchaDialog(p.string("EncryptedSceneId", ""));
     }},
    {"live_start:",
     [](JSBridge&, const BridgeParams& p) {
         const std::string url = p.string("vidUrl", "");
         if (!url.empty()) services().share->showLiveView(url);
     }},
    {"uploadIcon:",
     [](JSBridge&, const BridgeParams& p) {
         services().photos->pickPhotoAndCropWithSize(p.number("width"), p.number("height"),
                                                     p.number("quality"));
     }},
    {"imageOp:",
     [](JSBridge&, const BridgeParams& p) {
         services().photos->pickPhotoWithMaxSize(p.number("mw"), p.number("mh"), int(p.integer("opIdx")),
                                                 int(p.integer("thumb")));
     }},
};

// callJSMethod does not check names against this list, so a new reply name has to be added here by
// hand to be registered. "initDev" is left out because the method table already registers it.
const char* const kCallbackNames[] = {
    "oTj_SetShell",     "oTj_OnNetMac",  "oTj_TabSys",        "oTj_OnNetState",   "oTj_OnGps",
    "oTj_OnDnsIp",      "oTj_CacheSize", "oTj_UploadResult",  "oTj_OnOrder",      "oTj_EnterRoom",
    "oTj_ExitRoom",     "oTj_EnableMic", "oTj_EnableSpeaker", "oTj_BanUserVoice", "oTj_RoomUserUpdate",
    "oTj_OnMic",        "oTj_MicPlay",   "oTj_Ct4_Ok",        "oTj_Ct4_Err",      "oTj_UploadIcon",
    "oTj_imageOpReslt",
};

// Runs a method's work on the main thread with the bridge installed then.
void schedule(Handler run, std::string text) {
    // The script's call returns before the work is done, so handlers can answer only through
    // replies. The raw text travels in the closure and is parsed on the main thread; the handler
    // is a plain function pointer and needs no owner.
    CToObjectCIOS::performOnMainThread([run, text = std::move(text)] {
        JSBridge* bridge = JSBridge::sharedInstance();
        if (bridge) run(*bridge, BridgeParams(JSBridge::decodeParams(text)));
    });
}

} // namespace

// --- The reflection class -------------------------------------------------------------------

void JSBridge::registerReflectionClass() {
    // The constructor runs this for every bridge, but the class is registered once per process.
    // The registered functions capture a handler and no bridge, so they stay valid when bridges
    // come and go.
    static std::once_flag s_once;
    std::call_once(s_once, [] {
        ReflectionClass cls;
        cls.name = kClassName;
        // No "<init>": the bridge is a singleton the script never makes.
        for (const Method& m : kMethods) {
            const Handler run = m.run;
            cls.classMethods[m.selector] = [run](const ReflectionClass::Args& args) {
                // Selectors without a handler are still registered, so the script can call them;
                // they return at once and queue nothing.
                if (!run) return ReflectionResult::none();
                // The JSON text; an element of any other kind reads as no parameters.
                std::string text;
                // The kind is checked first because get<std::string>() throws on any other JSON
                // type.
                if (!args.empty() && args[0].is_string()) text = args[0].get<std::string>();
                schedule(run, std::move(text));
                return ReflectionResult::none();
            };
        }
        // The callback names are class methods too, and do nothing.
        for (const char* name : kCallbackNames)
            cls.classMethods[name] = [](const ReflectionClass::Args&) { return ReflectionResult::none(); };
        Reflection::registerClass(std::move(cls));
    });
}

// Built on first use and kept for the process. It follows the table's order and includes selectors
// that have no handler.
const std::vector<std::string>& JSBridge::selectors() {
    static const std::vector<std::string> s_list = [] {
        std::vector<std::string> list;
        for (const Method& m : kMethods)
            list.push_back(m.selector);
        return list;
    }();
    return s_list;
}

const std::vector<std::string>& JSBridge::callbackNames() {
    static const std::vector<std::string> s_list(std::begin(kCallbackNames), std::end(kCallbackNames));
    return s_list;
}

// --- Life -----------------------------------------------------------------------------------

JSBridge::JSBridge() {
    // Only the purchase service is taken over here; voice and location wait for registerDelegates.
    // The mutex is locked last, just for the swap: the bridge current until now is remembered in
    // m_pPrevious so the destructor can put it back.
    registerReflectionClass();
    services().purchase->setDelegate(this);
    std::lock_guard lock(s_sharedMutex);
    m_pPrevious = s_current;
    s_current = this;
}

// The observer goes first, so no new network notification reaches a bridge that is being torn
// down. m_pPrevious is a bare pointer, so bridges must end in the reverse order of their creation.
// For the first bridge it is null, which leaves the services without a delegate.
JSBridge::~JSBridge() {
    unregisterDelegates();
    // Only a monitor this bridge made itself is stopped; one taken from the platform belongs to
    // others and keeps running.
    if (m_pOwnReachability) m_pOwnReachability->stopNotifier();
    // The services answer the bridge that stood before this one again.
    services().purchase->setDelegate(m_pPrevious);
    services().voice->setDelegate(m_pPrevious);
    services().location->setDelegate(m_pPrevious);
    std::lock_guard lock(s_sharedMutex);
    // If a newer bridge is current, it stays so.
    if (s_current == this) s_current = m_pPrevious;
}

// Returns the newest living bridge and creates a process-wide one when there is none.
JSBridge* JSBridge::sharedInstance() {
    {
        std::lock_guard lock(s_sharedMutex);
        if (s_current) return s_current;
    }
    // The first lock has to be released before this point: the constructor locks the same mutex,
    // and holding it here would deadlock. The call_once lets two threads that both found no bridge
    // create just one between them.
    static std::once_flag s_once;
    static JSBridge* s_process = nullptr;
    std::call_once(s_once, [] { s_process = new JSBridge(); }); // lives as long as the process
    std::lock_guard lock(s_sharedMutex);
    // Read again under the lock, since another bridge may have become current while this one was
    // being made.
    return s_current ? s_current : s_process;
}

// Handlers can count on an object: an array such as [1,2] or a bare number turns into {}, and each
// field then reads as missing.
nlohmann::json JSBridge::decodeParams(const std::string& text) {
    nlohmann::json value = parseJsonText(text);
    return value.is_object() ? value : nlohmann::json::object();
}

// --- Network watcher -------------------------------------------------------------------------

void JSBridge::registerDelegates(NetworkBlock block) {
    // May be called again. The new block replaces the old one, while the observer and the monitor
    // are set up only once; the status is read again and reported to the block each time.
    m_fNetworkChangeBlock = std::move(block);
    services().voice->setDelegate(this);
    services().location->setDelegate(this);
    if (!m_bObserving) {
        m_bObserving = true;
        // The main-thread work may still be queued when the bridge is destroyed. The weak token
        // then no longer locks and the work does nothing, where a captured this would dangle.
        std::weak_ptr<JSBridge*> self = m_pSelf;
        // The monitor may post from a thread of its own; the bridge's state lives on the main thread.
        host::NotificationCenter::defaultCenter().addObserver(this, host::kReachabilityChanged,
                                                              [self](const host::Notification&) {
                                                                  CToObjectCIOS::performOnMainThread([self] {
                                                                      if (auto alive = self.lock())
                                                                          (*alive)->reachabilityChanged();
                                                                  });
                                                              });
    }
    // The platform's monitor is preferred. Otherwise the bridge creates one and keeps ownership in
    // m_pOwnReachability, with m_pHostReachability pointing to whichever is in use.
    if (!m_pHostReachability) {
        m_pHostReachability = host::platform().reachability;
        if (!m_pHostReachability) {
            m_pOwnReachability = host::reachabilityForInternetConnection();
            m_pHostReachability = m_pOwnReachability.get();
        }
    }
    // Read before the notifier starts, so that reachabilityChanged has a value to compare with and
    // a first notification carrying the same status stays silent.
    m_nLastNetworkStatus = m_pHostReachability->currentReachabilityStatus();
    m_pHostReachability->startNotifier();
    // The block hears the starting status right away; the script gets it from initShell: instead.
    if (m_fNetworkChangeBlock) m_fNetworkChangeBlock(m_nLastNetworkStatus);
}

void JSBridge::unregisterDelegates() {
    // Removes just the notification observer. The service delegates stay set until the destructor
    // hands them on, and a later registerDelegates adds the observer again.
    if (!m_bObserving) return;
    m_bObserving = false;
    host::NotificationCenter::defaultCenter().removeObserver(this);
}

void JSBridge::reachabilityChanged() {
    if (!m_pHostReachability) return;
    const int status = m_pHostReachability->currentReachabilityStatus();
    // Notifications that bring no change end here: after a status of 1, the sequence 1, 1, 0 sends
    // one message.
    if (status == m_nLastNetworkStatus) return;
    // Stored before the call below, which takes the status it sends from this field.
    m_nLastNetworkStatus = status;
    callJSOnNet();
    if (m_fNetworkChangeBlock) m_fNetworkChangeBlock(status);
}

void JSBridge::callJSOnNet() {
    callJSMethod("oTj_OnNetState", JsonText().add("state", m_nLastNetworkStatus).str());
}

// --- Replies ----------------------------------------------------------------------------------

void JSBridge::callJSMethod(const std::string& name, const std::string& params) {
    {
        // The flag and the list are read under one lock, so a reply cannot slip into the list just
        // after initShell has emptied it. The lock is released before send.
        std::lock_guard lock(m_readyMutex);
        if (!m_bJsReady) {
            if (!isKeptUntilReady(name)) return;
            // The oldest replies win: with 256 held, the 257th is logged and dropped, and the
            // earlier ones stay in order.
            if (m_vHeldReplies.size() >= kMaxHeldReplies) {
                logInfo("!!! %s dropped: the script is not ready", name.c_str());
                return;
            }
            m_vHeldReplies.emplace_back(name, params);
            return;
        }
    }
    send(name, params);
}

void JSBridge::send(const std::string& name, const std::string& params) {
    // Name and text are copied into the closure, so callers may pass temporaries from any thread.
    // The pointer given to the runtime refers to that copy and is valid only during the call. If
    // there is no runtime by then, the reply is lost, even one that had been held.
    CToObjectCIOS::performOnMainThread([name, params] {
        // Replies carry receipts, ids and recognised speech: their length is logged, not the text.
        logInfo(">>> Call method: [%s], params: [%zu bytes]", name.c_str(), params.size());
        if (quarnRuntime* runtime = quarnRuntime::GetIOSQuarnRuntime())
            runtime->callbackToJSWithClass(kClassName, name, &params);
    });
}

void JSBridge::initShell() {
    std::vector<std::pair<std::string, std::string>> held;
    {
        // Opening the gate and taking the list happen in one step: a reply from another thread is
        // either in held or finds the flag set and goes out directly. The calls below come after
        // the lock is released, since callJSMethod takes the same mutex.
        std::lock_guard lock(m_readyMutex);
        m_bJsReady = true;
        held.swap(m_vHeldReplies);
    }
    AppDelegate* app = AppDelegate::shared();
    if (LaunchView* launch = app ? app->launchView() : nullptr) launch->hide();
    // The shell, device and state replies are queued ahead of the held ones, so the script knows
    // its surroundings before it handles an old order. A second initShell: finds nothing held and
    // repeats only the state replies.
    callJSMethod("oTj_SetShell", JsonText().add("ver", 10032).add("isMnq", 0).str());
    callJSMethod("oTj_OnNetMac", JsonText().add("mac", Utils::getUUIDFromKeychain()).str());
    // The state now: the app may have gone to the background before the script was ready.
    callJSMethod("oTj_TabSys", JsonText().add("v", app && app->isInBackground() ? 0 : 1).str());
    // -1 means no status has been read yet, as registerDelegates has not run; sending it would
    // give the script a state that was never measured.
    if (m_nLastNetworkStatus != -1) callJSOnNet();
    for (auto& [name, params] : held)
        send(name, params);
}

void JSBridge::initDev() {
    // Insets are multiplied by the screen scale: a scale of 3 with a top inset of 47 gives
    // Notch_Th 141. One inset above 0 is enough for Notch_Is 1; without an app delegate both are 0
    // and so is Notch_Is.
    const double scale = MainScreen::get().scale;
    double top = 0, bottom = 0;
    if (AppDelegate* app = AppDelegate::shared()) {
        top = app->window().safeAreaTop;
        bottom = app->window().safeAreaBottom;
    }
    const double th = scale * top, fh = scale * bottom;
    const std::string text = JsonText()
                                 .add("Notch_Is", std::max(th, fh) > 0 ? 1 : 0)
                                 .addFixed("Notch_Th", th)
                                 .addFixed("Notch_Fh", fh)
                                 .str();
    quarnRuntime* runtime = quarnRuntime::GetIOSQuarnRuntime();
    if (!runtime) return;
    // JSON text is also a valid script expression, so it can be assigned as it stands. The
    // variable is set before the callback, so script code run by initDev can already read it.
    runtime->runJS("window.DevVo = " + text);
    // Not gated by initShell: and not logged.
    runtime->callbackToJSWithClass(kClassName, "initDev", &text);
}

// --- Service answers ----------------------------------------------------------------------------

void JSBridge::didPurchasedTransaction(const PurchaseTransaction* transaction, int64_t code) {
    // A missing transaction leaves the ids empty: a product that is not available arrives as state
    // 100 with empty goodID, dealID and receipt. The receipt is fetched only for code 0, so a
    // failure with a transaction sends its ids but no receipt.
    std::string goodID, dealID, receipt;
    if (transaction) {
        goodID = transaction->productIdentifier;
        dealID = transaction->transactionIdentifier;
        if (code == 0) receipt = services().purchase->receiptWithTransaction(*transaction);
    }
    logInfo("[IAP] purchase result %lld", static_cast<long long>(code));
    callJSMethod("oTj_OnOrder", JsonText()
                                    .add("state", code)
                                    .add("goodID", goodID)
                                    .add("dealID", dealID)
                                    .add("receipt", receipt)
                                    .str());
}

void JSBridge::fetchLocationSuccess(double latitude, double longitude) {
    callJSMethod("oTj_OnGps",
                 JsonText().addFixed("latitude", latitude).addFixed("longitude", longitude).str());
}

// oTj_OnMic has three forms, told apart by state: 0 for an error, 1 while recording with the level
// in v1 and the duration so far in v2, and 2 when finished.
void JSBridge::recordingUpdateVoice(double level) {
    callJSMethod("oTj_OnMic", JsonText()
                                  .add("state", 1)
                                  .addFixed("v1", level)
                                  .addFixed("v2", services().voice->recorderDurationOnRecording())
                                  .str());
}

// Here v1 and v2 hold strings, the file id and the text, where state 1 puts numbers in the same
// fields.
void JSBridge::recordFinshed(const std::string& fileId, const std::string& text) {
    callJSMethod("oTj_OnMic", JsonText().add("state", 2).add("v1", fileId).add("v2", text).str());
}

void JSBridge::recordError() {
    callJSMethod("oTj_OnMic", JsonText().add("state", 0).str());
}

void JSBridge::audioPlayBegined(bool success, double seconds) {
    // Playback started by ps_Eff: is not reported; only a recording started by ps_Mic: is.
    if (!m_bIsPlayRecord) return;
    // Whole milliseconds, rounded down: 2.3456 seconds becomes 2345.
    const double ms = std::floor(seconds * 1000);
    // Casting a double that is not finite or does not fit int64_t is undefined, so such a length
    // is sent as 0. The bound 9e18 lies just under the type's limit of about 9.22e18. A failed
    // start sends 0 as well.
    const int64_t time = success && std::isfinite(ms) && std::fabs(ms) < 9e18 ? int64_t(ms) : 0;
    callJSMethod("oTj_MicPlay", JsonText().add("state", success ? 1 : 0).add("time", time).str());
}

// Completes the oTj_MicPlay states: 0 for a failed start, 1 for started, 2 for finished, where
// time carries nothing and is 0.
void JSBridge::audioPlayFinished() {
    if (!m_bIsPlayRecord) return;
    callJSMethod("oTj_MicPlay", JsonText().add("state", 2).add("time", 0).str());
}

void JSBridge::onEnterRoom(int result) {
    callJSMethod("oTj_EnterRoom", JsonText().add("ret", result).str());
}

void JSBridge::onExitRoom(int result) {
    callJSMethod("oTj_ExitRoom", JsonText().add("ret", result).str());
}

void JSBridge::onGMEEnableMic(int result, bool isEnabled) {
    callJSMethod("oTj_EnableMic", JsonText().add("ret", result).add("enable", isEnabled ? 1 : 0).str());
}

void JSBridge::onGMEEnableSpeaker(int result, bool isEnabled) {
    callJSMethod("oTj_EnableSpeaker", JsonText().add("ret", result).add("enable", isEnabled ? 1 : 0).str());
}

void JSBridge::onGMEBanUserVoice(int result, const std::string& openId) {
    callJSMethod("oTj_BanUserVoice", JsonText().add("ret", result).add("openId", openId).str());
}

void JSBridge::onGMEUserUpdate(int eventId, const std::vector<std::string>* users) {
    // A null or empty list sends nothing, so the script never gets an event without users, and the
    // list can be dereferenced below.
    if (!users || users->empty()) return;
    callJSMethod("oTj_RoomUserUpdate", JsonText().add("event", eventId).addStrings("users", *users).str());
}

} // namespace orva::app
