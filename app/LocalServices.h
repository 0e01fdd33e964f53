// LocalServices: the outside services this build carries its own clients for (object storage
// and public DNS over HTTP, the photo library folder, the web captcha) take their slots in
// AppServices when the package's settings configure them; the others keep their placeholders.
#pragma once

namespace orva::app {

void installLocalServices();
// Ends what those services run on their threads (queries, uploads), before the main loop goes.
void stopLocalServices();

} // namespace orva::app
