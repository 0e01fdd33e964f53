// UnavailableServices: the placeholder behind every outside kit until the kit's own service
// is plugged into AppServices. Each request is logged as not available and answered the way
// the service answers its own failures: a purchase with code 100 and no transaction, an
// upload with its failure callback, a DNS look-up with the host text, a voice-room request
// with kNotAvailable, a recording start with kNotAvailable, a voice-message download as
// failed, a link that opens the app as not taken; location, sharing, photos and captcha stay
// silent, except the web captcha, which reports its dialog closed.
#pragma once

#include "app/AppServices.h"

namespace orva::app {

class UnavailableServices final : public PurchaseService,
                                  public VoiceService,
                                  public ObjectStorageService,
                                  public CaptchaService,
                                  public DnsService,
                                  public LocationProvider,
                                  public ShareService,
                                  public PhotoService {
public:
    // The code the voice requests answer with (the voice kit's general failure).
    static constexpr int kNotAvailable = 1;

    static UnavailableServices& instance();

    // Purchases.
    void setDelegate(IAPDelegate* delegate) override { m_pIAPDelegate = delegate; }
    void addPayment(const std::string& productId, const std::string& applicationUsername) override;
    std::vector<PurchaseTransaction> transactions() override { return {}; }
    void finishTransaction(const std::string& transactionId) override;
    std::string receiptWithTransaction(const PurchaseTransaction&) override { return {}; }

    // Voice.
    void setDelegate(AudioDelegate* delegate) override { m_pAudioDelegate = delegate; }
    void createEnginePoll() override;
    void pauseEnginePoll() override {}
    void resumeEnginePoll() override {}
    void initWithOpenId(const std::string& openId) override;
    void uninit() override {}
    void enterRoom(const std::string& roomId, const std::string& authBufferHex) override;
    void exitRoom() override;
    void enableMic(bool enable) override;
    void enableSpeaker(bool enable) override;
    void banUserVoice(const std::string& openId, bool ban) override;
    int startRecord(double maxSeconds) override;
    void stopRecord(bool) override {}
    void playRecord(const std::string& fileId) override;
    double recorderDurationOnRecording() override { return 0; }
    void playEffect(int effectId, const std::string& soundPath) override;

    // Object storage.
    void initOSS() override;
    void switchOss(const std::string&, const std::string&, const std::string&, const std::string&) override;
    void setBucket(const std::string&) override {}
    void uploadObject(const std::string& key, const std::string& content, std::function<void()> success,
                      std::function<void()> failure) override;
    void deleteObject(const std::string&) override {}
    void copyObject(const std::string&, const std::string&) override {}

    // Captcha.
    void initClient() override;
    void verifyCaptcha() override;
    void showCaptchaDialog(const std::string& encryptedSceneId) override;

    // Public DNS.
    void initResolver() override;
    void getHostIp(const std::string& host, double timeoutSeconds,
                   std::function<void(const std::string&)> completion) override;

    // Location.
    void setDelegate(LocationServiceDelegate* delegate) override { m_pLocationDelegate = delegate; }
    void startUpdateLocation() override;

    // Sharing and live video.
    void registerApp() override;
    bool handleOpenURL(const std::string& url) override;
    bool handleOpenUniversalLink(const UserActivity& activity) override;
    void shareImage(const std::string& base64) override;
    void shareUrlTo(int platform, const std::string& url, const std::string& title,
                    const std::string& desc) override;
    void callCustomerService(const std::string& corpId, const std::string& url) override;
    void showLiveView(const std::string& url) override;

    // Photos.
    void pickPhotoWithMaxSize(double maxWidth, double maxHeight, int opIdx, int thumbWidth) override;
    void pickPhotoAndCropWithSize(double width, double height, double quality) override;

private:
    IAPDelegate* m_pIAPDelegate = nullptr;
    AudioDelegate* m_pAudioDelegate = nullptr;
    LocationServiceDelegate* m_pLocationDelegate = nullptr;
};

} // namespace orva::app
