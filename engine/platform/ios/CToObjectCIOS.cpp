#include "platform/ios/CToObjectCIOS.h"

#include "core/JCQuarn.h"
#include "core/quarnRuntime.h"
#include "host/Platform.h"
#include "host/RunLoop.h"
#include "platform/ios/CToObjectC.h"
#include "platform/ios/OrvaAlert.h"

namespace orva {

bool CToObjectCIOS::performOnMainThread(std::function<void()> task) {
    host::RunLoop* loop = host::platform().mainLoop;
    return loop && loop->post(std::move(task));
}

void CToObjectCIOS::postCmdToMainThread(int cmd, int param1, int param2) {
    if (JCQuarn* root = JCQuarn::instance()) root->runMainThreadCmd(cmd, param1, param2);
}

void CToObjectCIOS::postCmdToAlert(const std::string& text) {
    quarnRuntime* runtime = quarnRuntime::GetIOSQuarnRuntime();
    if (runtime && runtime->m_pOrvaAlert) runtime->m_pOrvaAlert->alert(text);
}

void CToObjectCPostCmdToMainThread(int cmd, int param1, int param2) {
    CToObjectCIOS::performOnMainThread([=] { CToObjectCIOS::postCmdToMainThread(cmd, param1, param2); });
}

void CToObjectCAlert(const char* text) {
    CToObjectCIOS::performOnMainThread(
        [copy = std::string(text ? text : "")] { CToObjectCIOS::postCmdToAlert(copy); });
}

void CToObjectCRunJSLoop() {
    if (quarnRuntime* runtime = quarnRuntime::GetIOSQuarnRuntime()) runtime->runJSLoopOnThisThread();
}

void CToObjectCStopJSLoop() {
    if (quarnRuntime* runtime = quarnRuntime::GetIOSQuarnRuntime()) runtime->m_bStopEngine = true;
}

void CToObjectCPostToJSLoop(std::function<void()> task) {
    if (quarnRuntime* runtime = quarnRuntime::GetIOSQuarnRuntime()) runtime->postToJSLoop(std::move(task));
}

} // namespace orva
