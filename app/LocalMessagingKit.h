// LocalMessagingKit: the messaging kit for the Linux host, with no messaging app behind it.
// Registration takes an app id (letters and digits: it is also the app's link scheme) and, if
// any, a universal link (https, ending in '/'). Requests of a registered app are logged (page
// URLs without query and user part, nothing else) and answered as the messaging app answers
// them: it opens the game again with a response link, under the universal link when there is
// one, else in the app id's scheme, handed to the opener the host gives (the system's way into
// the app delegate) in a later turn. The kit takes back only its own links,
// "<app id>://resp?errCode=N" and "<universal link><app id>/resp?errCode=N", and hands their
// answer to the delegate. Main thread only.
#pragma once

#include "app/ShareServices.h"

#include <functional>
#include <memory>
#include <string>

namespace orva::app {

class LocalMessagingKit final : public MessagingKit {
public:
    using AppOpener = std::function<void(const std::string& link)>;
    void setAppOpener(AppOpener opener) { m_fOpener = std::move(opener); }

    bool registerApp(const std::string& appId, const std::string& universalLink) override;
    void sendReq(const SendMessageToWXReq& request) override;
    void sendReq(const WXOpenCustomerServiceReq& request) override;
    bool handleOpenURL(const std::string& url, WXApiDelegate* delegate) override;
    bool handleOpenUniversalLink(const UserActivity& activity, WXApiDelegate* delegate) override;

    bool isRegistered() const { return !m_strAppId.empty(); }

private:
    // The messaging app's way back into the game after a request.
    void answer();
    // The part after the link's prefix: "resp", with the query.
    bool takeResponse(const std::string& rest, WXApiDelegate* delegate);

    std::string m_strAppId; // empty until registered
    std::string m_strUniversalLink;
    AppOpener m_fOpener;
    // Answers posted for a later turn are dropped once the kit is gone.
    std::shared_ptr<LocalMessagingKit*> m_pSelf = std::make_shared<LocalMessagingKit*>(this);
};

} // namespace orva::app
