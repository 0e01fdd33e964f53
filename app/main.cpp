// The host program: sets up the platform stand-ins (folders, main loop, presenters), launches
// the application (consent, launch overlay, network gate, then the engine in the game view)
// on the game package and drives the view's frame loop.
#include "app/AppDelegate.h"
#include "app/GMEHelper.h"
#include "app/HostOptions.h"
#include "app/IAP.h"
#include "app/LocalLocationManager.h"
#include "app/LocalMessagingKit.h"
#include "app/LocationService.h"
#include "app/PhotoPicker.h"
#include "app/ServiceSettings.h"
#include "app/ShareServices.h"
#include "app/UnavailableServices.h"
#include "core/JCResourceKey.h"
#include "host/DialogPresenter.h"
#include "host/DisplayDriver.h"
#include "host/GLView.h"
#include "host/LocalStore.h"
#include "host/LocalStorePrompt.h"
#include "host/LocalVoiceKit.h"
#include "host/NotificationCenter.h"
#include "host/Platform.h"
#include "host/Reachability.h"
#include "host/RunLoop.h"
#include "host/StartupTimeline.h"
#include "host/SystemLog.h"
#include "host/TextInput.h"
#include "host/linux/GlDialogPresenter.h"
#include "host/linux/GlEditBoxPresenter.h"
#include "host/linux/XdgUrlOpener.h"
#include "host/linux/delayload/DelayLoad.h"
#include "resource/JCImageIO.h"
#include "resource/JCIniFile.h"

#include <boost/filesystem.hpp>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace orva;

namespace {

constexpr long kHeadlessDefaultFrames = 180;
constexpr const char* kDefaultGameUrl = "game/index.js";

// $XDG_<kind>_HOME/quarn, else ~/<fallback>/quarn, made private to the user.
std::string userFolder(const char* xdgVariable, const char* fallback) {
    std::string base;
    if (const char* xdg = std::getenv(xdgVariable); xdg && *xdg)
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::string(home) + "/" + fallback;
    else
        base = "/tmp";
    return base + "/quarn";
}

bool makePrivateFolder(const std::string& path) {
    boost::system::error_code ec;
    boost::filesystem::create_directories(path, ec);
    if (ec) return false;
    boost::filesystem::permissions(path, boost::filesystem::owner_all, ec);
    return true;
}

bool writeScreenshot(host::GLView& view, const std::string& path) {
    std::vector<uint8_t> pixels = view.snapshot();
    if (pixels.empty()) return false;
    std::vector<const uint8_t*> rows(size_t(view.pixelHeight()));
    for (size_t y = 0; y < rows.size(); ++y)
        rows[y] = pixels.data() + y * size_t(view.pixelWidth()) * 4;
    return saveAsPngFile(path.c_str(), rows.data(), view.pixelWidth(), view.pixelHeight(), 8);
}

// The signals' wake-up: a handler writes a byte here (about all a handler may do), and a thread
// waiting on it hands the signals to the main loop, which in the background (its draw loop
// paused) may wait for nothing else.
int s_signalPipe[2] = {-1, -1};

void wakeForSignal() {
    const int savedErrno = errno;
    if (s_signalPipe[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(s_signalPipe[1], &byte, 1);
    }
    errno = savedErrno;
}

// SIGUSR2 sends the program to the background and back, as leaving the app does on a phone.
// It is only counted here; the main loop applies it to the application.
std::atomic<unsigned> s_lifecycleToggles{0};

void toggleLifecycle(int) {
    s_lifecycleToggles.fetch_add(1, std::memory_order_relaxed);
    wakeForSignal();
}

// SIGTERM and SIGINT end the program between frames, as closing its window does: the engine
// and its threads end in order (a sound device half opened when the process was killed could
// leave a sound system's shared lock held for every later process).
std::atomic<bool> s_quitAsked{false};

void askQuit(int) {
    s_quitAsked.store(true, std::memory_order_relaxed);
    wakeForSignal();
}

// When the pre-initialisers ran: the program and its libraries are loaded and relocated, no
// initialiser has run yet (the start-up timeline's first stage).
double s_librariesLoadedAt = 0;

// Until the handler is there the signal ends the program: it is taken before the initialisers
// of the program and of its libraries run (only loading them comes first), and kept to the
// end. One sent while the launcher held it back is taken now.
void takeLifecycleSignal(int, char**, char**) {
    s_librariesLoadedAt = host::monotonicMs();
    if (::pipe2(s_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) s_signalPipe[0] = s_signalPipe[1] = -1;
    std::signal(SIGUSR2, toggleLifecycle);
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGUSR2);
    sigprocmask(SIG_UNBLOCK, &signals, nullptr);
}

// An executable's pre-initialisers run before those of every library it loads.
using PreInitialiser = void (*)(int, char**, char**);
[[gnu::section(".preinit_array"), gnu::used]] const PreInitialiser s_takeLifecycleSignal =
    takeLifecycleSignal;

void postLifecycle(bool background, uint64_t framesDrawn) {
    host::NotificationCenter& center = host::NotificationCenter::defaultCenter();
    host::systemLog().write(std::string(background ? "[lifecycle] background" : "[lifecycle] foreground") +
                            ", " + std::to_string(framesDrawn) + " frames drawn");
    if (background) {
        center.post({host::kWillResignActive, {}});
        center.post({host::kDidEnterBackground, {}});
    } else {
        center.post({host::kWillEnterForeground, {}});
        center.post({host::kDidBecomeActive, {}});
    }
}

// Hands a link that opens the app to its delegate as the system does: a universal link (https)
// as a web-browsing activity, any other through the open-URL entry.
void openAppLink(const std::string& link) {
    app::AppDelegate* application = app::AppDelegate::shared();
    if (!application) return;
    const bool universal = link.compare(0, 8, "https://") == 0;
    const bool taken = universal ? application->continueUserActivity({link}) : application->openURL(link, {});
    host::systemLog().write(taken ? "[link] taken by the app" : "[link] not taken by the app");
}

// The package's service settings (never logged).
void loadPackageSettings(const std::string& packageDir) {
    auto settings = JCIniFile::loadFile((packageDir + "/settings.ini").c_str());
    if (!settings) return;
    if (const char* seed = settings->getValue("resourceSeed")) setResourceSeed(seed);
}

} // namespace

int main(int argc, char** argv) {
    host::startupMarkAt("libraries loaded", s_librariesLoadedAt);
    host::startupMark("main");
    std::signal(SIGTERM, askQuit);
    std::signal(SIGINT, askQuit);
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
    if (options.libraries) {
        std::fputs(lateLoadedLibraryListing(), stdout);
        return 0;
    }

    host::Platform& platform = host::platform();
    platform.packagePath = options.packageDir.empty() ? QUARN_DEFAULT_PACKAGE : options.packageDir;
    platform.cachesPath =
        options.cacheDir.empty() ? userFolder("XDG_CACHE_HOME", ".cache") : options.cacheDir;
    platform.documentsPath =
        options.dataDir.empty() ? userFolder("XDG_DATA_HOME", ".local/share") : options.dataDir;
    if (!boost::filesystem::is_directory(platform.packagePath)) {
        std::fprintf(stderr, "quarn: no package folder %s\n", platform.packagePath.c_str());
        return 2;
    }
    app::ViewController::Config config;
    config.view.widthPoints = options.widthPoints;
    config.view.heightPoints = options.heightPoints;
    config.view.scale = options.scale;
    config.headless = options.headless;
    config.viewInBackground = options.headless;
    // Headless, the view's context is made from here on while the rest starts.
    if (config.viewInBackground) app::ViewController::prestartBackgroundView(config.view);
    if (!makePrivateFolder(platform.cachesPath) || !makePrivateFolder(platform.documentsPath)) {
        std::fprintf(stderr, "quarn: can't create the cache or data folder\n");
        return 1;
    }
    loadPackageSettings(platform.packagePath);

    host::RunLoop mainLoop;
    platform.mainLoop = &mainLoop;

    // Headless answers: the privacy dialog by --consent, reachability by --network.
    host::policyDialogPresenter().setAnswer("privacy", options.consent);
    // No web view here to show the captcha page: headless, its dialog is closed at once.
    host::policyDialogPresenter().setAnswer("captcha", "close");
    std::unique_ptr<host::Reachability> reachability =
        options.network == "auto" ? host::reachabilityForInternetConnection()
                                  : host::fixedReachability(options.network == "up" ? 1 : 0);
    platform.reachability = reachability.get();

    // The native edit box's keyboard bar is drawn over each frame; the engine makes it.
    host::GlEditBoxPresenter editBoxPresenter;
    host::setEditBoxPresenter(&editBoxPresenter);
    // A window draws the dialogs and the user answers them; installed before anything shows one.
    std::unique_ptr<host::GlDialogPresenter> dialogs;
    if (!options.headless) {
        dialogs = std::make_unique<host::GlDialogPresenter>();
        dialogs->setPictureReader(&app::readDialogPicture);
        platform.dialogPresenter = dialogs.get();
    }

    // The store and the voice kit: local stand-ins; the store's queue lives in the data folder.
    host::LocalStore store(platform.documentsPath + "/Store");
    store.loadCatalogFile(platform.packagePath + "/store.json");
    app::IAP iap(store);
    // Payments are put to the user (headless: answered by --purchase), leftovers included.
    host::LocalStorePrompt storePrompt(store, options.purchase);
    if (options.restore) store.restoreCompletedTransactions();
    // The photo picker's screens (headless: answered by --photos).
    app::DialogPhotoPickerUI photoPicker(options.photos);
    app::PhotoPickerWrapper::sharedInstance().setUI(&photoPicker);
    host::LocalVoiceKit voiceKit;
    voiceKit.setEffectPlayer([](int, const std::string& path, bool) { app::playEffectWithEngine(path); });
    app::GMEHelper voice(voiceKit, app::VoiceSettings::fromIniFile(platform.packagePath + "/settings.ini"));
    app::appServices().purchase = &iap;
    app::appServices().voice = &voice;
    // Location at the settings' position (without one, location services are off).
    const std::string locationSetting = app::serviceSetting("location");
    const std::optional<app::Location> position =
        app::LocalLocationManager::positionFromSetting(locationSetting);
    if (!position && !locationSetting.empty())
        host::systemLog().write(
            "[location] !!! the location setting is not latitude,longitude: location is off");
    app::LocalLocationManager locationManager(position);
    app::LocationService::sharedInstance().setManager(&locationManager);
    app::appServices().location = &app::LocationService::sharedInstance();
    // Sharing: the local messaging kit, whose answers come back as links that open the app,
    // the desktop's share sheet, and the live-video page in the desktop's browser.
    app::LocalMessagingKit messagingKit;
    messagingKit.setAppOpener(&openAppLink);
    app::WXApiManager::sharedManager().setKit(&messagingKit);
    app::ShareServices::sharedInstance().setShareSheet(&app::loggingShareSheet());
    app::LiveViewHelper::sharedInstance().setPresenter(&app::browserLiveViewPresenter());
    app::appServices().share = &app::ShareServices::sharedInstance();

    config.entryUrl = options.url.empty() ? kDefaultGameUrl : options.url;
    host::startupMark("services set up");
    auto application = std::make_unique<app::AppDelegate>(config);
    application->didFinishLaunchingWithOptions();
    host::startupMark("app launched");
    // A link that started the app comes to it after the launch, as the system hands it over.
    if (!options.openUrl.empty()) mainLoop.post([link = options.openUrl] { openAppLink(link); });
    app::ViewController& controller = *application->rootViewController();
    host::GLView* view = controller.glView();
    if (!view || !view->waitUntilMade()) {
        std::fprintf(stderr, "quarn: no GL view\n");
        return 1;
    }

    const bool headless = std::string(view->kind()) == "headless";
    // No display after all: the policy answers them.
    if (dialogs && headless) dialogs->relayTo(host::policyDialogPresenter());
    // A desktop opens web pages in its browser; headless they are only logged.
    host::XdgUrlOpener desktopOpener;
    if (!headless) platform.urlOpener = &desktopOpener;

    long frames = options.frames;
    if (frames < 0 && headless) frames = kHeadlessDefaultFrames;

    host::DisplayDriver driver(mainLoop, *view);
    platform.displayDriver = &driver;
    uintptr_t nextFinger = 1;
    bool overlayPress = false; // a press that began on the keyboard bar's overlay stays there
    driver.setPointerCallback([&](const host::PointerEvent& e) {
        if (dialogs && dialogs->routePointer(e)) return;
        if (e.kind == host::PointerEvent::Down) overlayPress = host::TextInput::shared().routePointer(e);
        if (overlayPress) {
            if (e.kind != host::PointerEvent::Down) host::TextInput::shared().routePointer(e);
            if (e.kind == host::PointerEvent::Up) overlayPress = false;
            return;
        }
        host::Touch touch{nextFinger, e.xPoints, e.yPoints, host::Touch::Began};
        switch (e.kind) {
        case host::PointerEvent::Down:
            controller.touchesBegan({touch});
            break;
        case host::PointerEvent::Move:
            touch.phase = host::Touch::Moved;
            controller.touchesMoved({touch});
            break;
        case host::PointerEvent::Up:
            touch.phase = host::Touch::Ended;
            controller.touchesEnded({touch});
            ++nextFinger;
            break;
        }
    });
    // The libraries the program cannot work without are all loaded once the game has drawn, on
    // a thread of their own: a missing one stops the program here, naming it, not at a game
    // thread's first call into it in mid-game, and no game thread waits on the loader later.
    std::thread requiredLibraries;
    // The frames that carry the game's own drawing (commands from its script), counted as they
    // are presented; the first is logged, as the start-up bench's marker.
    long gameFrames = 0;
    driver.setPresentedCallback([&] {
        if (!controller.frameHeldGameDrawing()) return;
        if (++gameFrames == 1) {
            host::startupMark("display: first game frame shown");
            host::systemLog().write("first game frame shown");
            requiredLibraries = std::thread([] { loadRequiredLibraries(); });
        }
        if (options.gameFrames > 0 && gameFrames >= options.gameFrames) mainLoop.stop();
    });
    driver.setEventsCallback([&] {
        if (view->closeRequested()) mainLoop.stop();
    });
    unsigned lifecycleToggles = 0;
    bool background = false;
    auto takeSignals = [&] {
        for (const unsigned toggles = s_lifecycleToggles.load(std::memory_order_relaxed);
             lifecycleToggles != toggles; ++lifecycleToggles) {
            background = !background;
            postLifecycle(background, driver.frameCount());
        }
        if (s_quitAsked.load(std::memory_order_relaxed)) mainLoop.stop();
    };
    // Those that came before: a program started in the background draws nothing until it is back.
    takeSignals();
    std::atomic<bool> watchingSignals{true};
    std::thread signalWatcher;
    host::RunLoop::TimerId signalPoll = 0;
    if (s_signalPipe[0] >= 0) {
        signalWatcher = std::thread([&] {
            while (watchingSignals.load()) {
                pollfd ready{s_signalPipe[0], POLLIN, 0};
                const int n = ::poll(&ready, 1, -1);
                if (n < 0 && errno != EINTR) return;
                if (n <= 0) continue;
                char bytes[64];
                while (::read(s_signalPipe[0], bytes, sizeof bytes) > 0) {
                }
                if (watchingSignals.load()) mainLoop.post(takeSignals);
            }
        });
    } else {
        // Without the pipe they are looked for a few times a second.
        signalPoll = mainLoop.addRepeatingTimer(std::chrono::milliseconds(100), takeSignals);
    }
    // The view's draw loop pauses while the app is not active (its controller's default).
    controller.setDrawLoop(&driver);
    // Before the driver starts, so that it comes before the first frame, which is due at once.
    if (frames == 0) mainLoop.post([&] { mainLoop.stop(); });
    driver.start([&] {
        controller.glkViewDrawInRect();
        editBoxPresenter.draw(*view);
        if (dialogs) dialogs->draw(*view);
        if (driver.frameCount() == 0) {
            host::systemLog().write("first frame shown");
            host::startupMark("display: first frame drawn");
        }
        if (frames >= 0 && long(driver.frameCount()) + 1 >= frames) mainLoop.stop();
    });
    mainLoop.run();
    if (requiredLibraries.joinable()) requiredLibraries.join();
    driver.stop();
    controller.setDrawLoop(nullptr);
    watchingSignals = false;
    if (signalWatcher.joinable()) {
        wakeForSignal();
        signalWatcher.join();
    }
    mainLoop.cancelTimer(signalPoll);

    int rc = 0;
    if (!options.screenshot.empty()) {
        if (writeScreenshot(*view, options.screenshot)) {
            host::systemLog().write("screenshot written to " + options.screenshot);
        } else {
            std::fprintf(stderr, "quarn: can't write %s\n", options.screenshot.c_str());
            rc = 1;
        }
    }
    host::setEditBoxPresenter(nullptr);
    if (view->makeCurrent()) {
        editBoxPresenter.releaseGL();
        if (dialogs) dialogs->releaseGL();
    }
    application.reset();
    platform.displayDriver = nullptr;
    platform.dialogPresenter = nullptr;
    platform.urlOpener = nullptr;
    app::PhotoPickerWrapper::sharedInstance().setUI(nullptr);
    app::appServices().purchase = &app::UnavailableServices::instance();
    app::appServices().voice = &app::UnavailableServices::instance();
    app::appServices().location = &app::UnavailableServices::instance();
    app::appServices().share = &app::UnavailableServices::instance();
    app::LocationService::sharedInstance().setManager(nullptr);
    app::WXApiManager::sharedManager().setKit(nullptr);
    app::ShareServices::sharedInstance().setShareSheet(nullptr);
    app::LiveViewHelper::sharedInstance().setPresenter(nullptr);
    platform.reachability = nullptr;
    platform.mainLoop = nullptr;
    return rc;
}
