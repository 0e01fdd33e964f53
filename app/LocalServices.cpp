#include "app/LocalServices.h"

#include "app/AppServices.h"
#include "app/DNSResolverHelper.h"
#include "app/OSSHelper.h"
#include "app/ServiceSettings.h"

namespace orva::app {

void installLocalServices() {
    AppServices& services = appServices();
    if (!serviceSetting("ossEndpoint").empty()) services.objectStorage = &OSSHelper::sharedInstance();
    if (!serviceSetting("dnsEndpoint").empty()) services.dns = &DNSResolverHelper::sharedInstance();
}

} // namespace orva::app
