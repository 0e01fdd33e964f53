/*
 * Stands in for eight services with one shared object, which fills every slot of the service table
 * at first. Some requests only log; others also answer before they return, through a delegate, a
 * callback or the return value. An answer meant for a delegate is skipped while none is set. Apart
 * from the delegate pointers no state is kept, so requests can come in any order.
 */
#include "app/UnavailableServices.h"

#include "app/JSBridge.h"
#include "core/JCLog.h"

namespace orva::app {

namespace {

void notAvailable(const char* what) {
    logInfo("!!! %s: not available in this build", what);
}

} // namespace

UnavailableServices& UnavailableServices::instance() {
    static UnavailableServices s_instance;
    return s_instance;
}

AppServices& appServices() {
    // The one object implements all eight interfaces, so it can fill the whole table. Callers get
    // a reference to the table itself, not a copy, so a slot changed through it is changed for
    // everyone.
    static AppServices s_services{&UnavailableServices::instance(), &UnavailableServices::instance(),
                                  &UnavailableServices::instance(), &UnavailableServices::instance(),
                                  &UnavailableServices::instance(), &UnavailableServices::instance(),
                                  &UnavailableServices::instance(), &UnavailableServices::instance()};
    return s_services;
}

// The delegate is called from inside this method, so its callback runs before the purchase request
// returns, and it has to cope with a null transaction.
void UnavailableServices::addPayment(const std::string&, const std::string&) {
    logInfo("[IAP] the store is not available in this build");
    // As for a product the store does not offer: code 100, no transaction.
    if (m_pIAPDelegate) m_pIAPDelegate->didPurchasedTransaction(nullptr, 100);
}

void UnavailableServices::finishTransaction(const std::string&) {
    logInfo("[IAP] no held transaction to finish");
}

void UnavailableServices::createEnginePoll() {
    notAvailable("voice kit");
}

void UnavailableServices::initWithOpenId(const std::string&) {
    notAvailable("voice kit");
}

void UnavailableServices::enterRoom(const std::string&, const std::string&) {
    notAvailable("voice room");
    if (m_pAudioDelegate) m_pAudioDelegate->onEnterRoom(kNotAvailable);
}

void UnavailableServices::exitRoom() {
    if (m_pAudioDelegate) m_pAudioDelegate->onExitRoom(kNotAvailable);
}

// The reported state is false whatever was asked for: enableMic(true) answers with code 1 and
// false.
void UnavailableServices::enableMic(bool) {
    if (m_pAudioDelegate) m_pAudioDelegate->onGMEEnableMic(kNotAvailable, false);
}

void UnavailableServices::enableSpeaker(bool) {
    if (m_pAudioDelegate) m_pAudioDelegate->onGMEEnableSpeaker(kNotAvailable, false);
}

// The open id goes back with the code so that the delegate can tell which user the answer
// concerns; the requested ban state is not reported.
void UnavailableServices::banUserVoice(const std::string& openId, bool) {
    if (m_pAudioDelegate) m_pAudioDelegate->onGMEBanUserVoice(kNotAvailable, openId);
}

// The failure travels in the return value alone; no delegate call follows.
int UnavailableServices::startRecord(double) {
    notAvailable("voice messages");
    return kNotAvailable;
}

void UnavailableServices::playRecord(const std::string&) {
    notAvailable("voice messages");
    // As for a download that failed.
    if (m_pAudioDelegate) m_pAudioDelegate->audioPlayBegined(false, 0);
}

void UnavailableServices::playEffect(int, const std::string&) {
    notAvailable("voice effects");
}

void UnavailableServices::initOSS() {
    notAvailable("object storage");
}

void UnavailableServices::switchOss(const std::string&, const std::string&, const std::string&,
                                    const std::string&) {
    notAvailable("object storage");
}

// The success callback is left unnamed because it is never run. The failure callback may be empty,
// and calling an empty std::function would throw, hence the check.
void UnavailableServices::uploadObject(const std::string&, const std::string&, std::function<void()>,
                                       std::function<void()> failure) {
    notAvailable("object storage");
    if (failure) failure();
}

void UnavailableServices::initClient() {
    notAvailable("captcha");
}

void UnavailableServices::verifyCaptcha() {
    // No session: nothing, as without a captcha client.
    notAvailable("captcha");
}

// The payload is JSON text whose code is the string "-1", not a number. Without a bridge only the
// log line remains.
void UnavailableServices::showCaptchaDialog(const std::string&) {
    notAvailable("web captcha");
    // As when the player closes the dialog.
    if (JSBridge* bridge = JSBridge::sharedInstance())
        bridge->callJSMethod("oTj_Ct4_Err", "{\"code\":\"-1\"}");
}

void UnavailableServices::initResolver() {
    notAvailable("public DNS");
}

// The completion runs before this returns and gets the host unchanged: looking up "game" yields
// "game", so callers must accept a name where they might expect an address. The timeout plays no
// part.
void UnavailableServices::getHostIp(const std::string& host, double,
                                    std::function<void(const std::string&)> completion) {
    notAvailable("public DNS");
    if (completion) completion(host);
}

void UnavailableServices::startUpdateLocation() {
    notAvailable("location");
}

void UnavailableServices::registerApp() {
    notAvailable("messaging kit");
}

bool UnavailableServices::handleOpenURL(const std::string&) {
    notAvailable("messaging kit");
    return false;
}

bool UnavailableServices::handleOpenUniversalLink(const UserActivity&) {
    notAvailable("messaging kit");
    return false;
}

void UnavailableServices::shareImage(const std::string&) {
    notAvailable("share sheet");
}

void UnavailableServices::shareUrlTo(int, const std::string&, const std::string&, const std::string&) {
    notAvailable("messaging kit");
}

void UnavailableServices::callCustomerService(const std::string&, const std::string&) {
    notAvailable("messaging kit");
}

void UnavailableServices::showLiveView(const std::string&) {
    notAvailable("live video");
}

void UnavailableServices::pickPhotoWithMaxSize(double, double, int, int) {
    // As a cancelled pick: no reply.
    notAvailable("photo picker");
}

// Silent like pickPhotoWithMaxSize, so a caller must not block waiting for a result.
void UnavailableServices::pickPhotoAndCropWithSize(double, double, double) {
    notAvailable("photo picker");
}

} // namespace orva::app
