// RecordingSystemUI: records what the app asks of the small system services (URLs opened,
// system sounds, the launch overlay, background tasks) so tests can read it back. Installs
// itself into the platform for its lifetime. Main thread only.
#pragma once

#include "host/BackgroundTasks.h"
#include "host/LaunchScreenPresenter.h"
#include "host/SystemSound.h"
#include "host/UrlOpener.h"

#include <map>
#include <string>
#include <vector>

namespace orva::host {

struct Platform;

class RecordingSystemUI final : public UrlOpener,
                                public SystemSound,
                                public LaunchScreenPresenter,
                                public BackgroundTasks {
public:
    RecordingSystemUI();
    ~RecordingSystemUI() override;

    bool canOpen(const std::string& url) override { return !url.empty(); }
    void open(const std::string& url) override { opened.push_back(url); }
    void openAppSettings() override { opened.push_back("settings"); }

    void play(unsigned soundId) override { sounds.push_back(soundId); }

    bool show(const std::string& layoutName, double x, double y, double width, double height) override;
    void hide() override { launchVisible = false; }

    TaskId begin(std::function<void()> expirationHandler) override;
    void end(TaskId id) override;
    // Calls the task's expiration handler as the platform does when the time is up.
    bool expire(TaskId id);

    std::vector<std::string> opened;
    std::vector<unsigned> sounds;
    std::string launchLayout;
    bool launchVisible = false;
    double launchFrame[4] = {0, 0, 0, 0};
    std::vector<TaskId> begun;
    std::vector<TaskId> ended;

private:
    std::map<TaskId, std::function<void()>> m_mapTasks;
    Platform* m_pPlatform;
    UrlOpener* m_previousOpener;
    SystemSound* m_previousSound;
    LaunchScreenPresenter* m_previousLaunch;
    BackgroundTasks* m_previousTasks;
};

} // namespace orva::host
