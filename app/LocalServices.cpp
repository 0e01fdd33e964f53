/*
 * Points service slots at process-wide singletons according to the package's settings, and cancels
 * their running work at the end. A slot whose setting is empty is left as it was.
 */
#include "app/LocalServices.h"

#include "app/AppServices.h"
#include "app/CaptchaHelper.h"
#include "app/DNSResolverHelper.h"
#include "app/OSSHelper.h"
#include "app/PhotoPicker.h"
#include "app/ServiceSettings.h"

namespace orva::app {

void installLocalServices() {
    AppServices& services = appServices();
    // The script may make the storage client itself (setOss:), settings or not.
    services.objectStorage = &OSSHelper::sharedInstance();
    if (!serviceSetting("dnsEndpoint").empty()) services.dns = &DNSResolverHelper::sharedInstance();
    if (!serviceSetting("captchaId").empty()) services.captcha = &CaptchaHelper::sharedInstance();
    const std::string photos = serviceSetting("photoLibrary");
    if (!photos.empty()) {
        // The folder is set before the slot is filled, so whoever finds the picker there finds its
        // library too.
        PhotoPickerWrapper::sharedInstance().setLibraryFolder(photos);
        services.photos = &PhotoPickerWrapper::sharedInstance();
    }
}

void stopLocalServices() {
    // Both cancels run whether or not the settings filled a slot.
    DNSResolver::share().cancelQueries();
    OSSHelper::sharedInstance().cancelRequests();
}

} // namespace orva::app
