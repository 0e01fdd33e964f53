// XML comes from servers (responseXML, DOMParser); the document is built and torn down.
#include "resource/JSXmlDocument.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    orva::JSXmlDocument document;
    (void)document.parse(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
