// AppServices: the outside kits the app layer reaches (store purchases, voice, object
// storage, captcha, public DNS, location, sharing, photos), each behind a small interface,
// and the one table through which the bridge and the start-up find them. Every slot starts
// with the placeholder that answers "not available" (UnavailableServices); an
// implementation takes its slot at start-up. All calls on the main thread.
#pragma once

#include "app/AudioDelegate.h"
#include "app/IAPDelegate.h"
#include "app/LocationServiceDelegate.h"

#include <functional>
#include <string>
#include <vector>

namespace orva::app {

class PurchaseService {
public:
    virtual ~PurchaseService() = default;
    virtual void setDelegate(IAPDelegate* delegate) = 0;
    virtual void addPayment(const std::string& productId, const std::string& applicationUsername) = 0;
    // The purchased transactions not finished yet.
    virtual std::vector<PurchaseTransaction> transactions() = 0;
    virtual void finishTransaction(const std::string& transactionId) = 0;
    // The transaction's receipt as Base64 text.
    virtual std::string receiptWithTransaction(const PurchaseTransaction& transaction) = 0;
};

class VoiceService {
public:
    virtual ~VoiceService() = default;
    virtual void setDelegate(AudioDelegate* delegate) = 0;
    virtual void createEnginePoll() = 0;
    virtual void pauseEnginePoll() = 0;
    virtual void resumeEnginePoll() = 0;
    virtual void initWithOpenId(const std::string& openId) = 0;
    virtual void uninit() = 0;
    virtual void enterRoom(const std::string& roomId, const std::string& authBufferHex) = 0;
    virtual void exitRoom() = 0;
    virtual void enableMic(bool enable) = 0;
    virtual void enableSpeaker(bool enable) = 0;
    virtual void banUserVoice(const std::string& openId, bool ban) = 0;
    // 0 when recording started, else the kit's error code.
    virtual int startRecord(double maxSeconds) = 0;
    virtual void stopRecord(bool cancel) = 0;
    virtual void playRecord(const std::string& fileId) = 0;
    virtual double recorderDurationOnRecording() = 0;
    virtual void playEffect(int effectId, const std::string& soundPath) = 0;
};

class ObjectStorageService {
public:
    virtual ~ObjectStorageService() = default;
    virtual void initOSS() = 0;
    virtual void switchOss(const std::string& keyId, const std::string& secret, const std::string& endpoint,
                           const std::string& bucket) = 0;
    virtual void setBucket(const std::string& bucket) = 0;
    virtual void uploadObject(const std::string& key, const std::string& content,
                              std::function<void()> success, std::function<void()> failure) = 0;
    virtual void deleteObject(const std::string& key) = 0;
    virtual void copyObject(const std::string& sourceKey, const std::string& destKey) = 0;
};

class CaptchaService {
public:
    virtual ~CaptchaService() = default;
    virtual void initClient() = 0;
    virtual void verifyCaptcha() = 0;
    virtual void showCaptchaDialog(const std::string& encryptedSceneId) = 0;
};

class DnsService {
public:
    virtual ~DnsService() = default;
    virtual void initResolver() = 0;
    // The completion gets an IPv4 address, or the host text as given when none was found.
    virtual void getHostIp(const std::string& host, double timeoutSeconds,
                           std::function<void(const std::string&)> completion) = 0;
};

class LocationProvider {
public:
    virtual ~LocationProvider() = default;
    virtual void setDelegate(LocationServiceDelegate* delegate) = 0;
    virtual void startUpdateLocation() = 0;
};

// The activity the system hands the app for a universal link (a web link that opens it).
struct UserActivity {
    std::string webpageURL;
};

class ShareService {
public:
    virtual ~ShareService() = default;
    virtual void registerApp() = 0;
    // A link that opened the app, handed to the messaging kit: true when the kit took it.
    virtual bool handleOpenURL(const std::string& url) = 0;
    virtual bool handleOpenUniversalLink(const UserActivity& activity) = 0;
    virtual void shareImage(const std::string& base64) = 0;
    // platform 1: a chat, anything else: the timeline.
    virtual void shareUrlTo(int platform, const std::string& url, const std::string& title,
                            const std::string& desc) = 0;
    virtual void callCustomerService(const std::string& corpId, const std::string& url) = 0;
    virtual void showLiveView(const std::string& url) = 0;
};

class PhotoService {
public:
    virtual ~PhotoService() = default;
    virtual void pickPhotoWithMaxSize(double maxWidth, double maxHeight, int opIdx, int thumbWidth) = 0;
    virtual void pickPhotoAndCropWithSize(double width, double height, double quality) = 0;
};

struct AppServices {
    PurchaseService* purchase;
    VoiceService* voice;
    ObjectStorageService* objectStorage;
    CaptchaService* captcha;
    DnsService* dns;
    LocationProvider* location;
    ShareService* share;
    PhotoService* photos;
};

// The process's table, filled with the placeholders until an implementation replaces one.
AppServices& appServices();

} // namespace orva::app
