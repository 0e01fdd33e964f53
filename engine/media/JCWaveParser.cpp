/*
 * Runs JCWaveInfo::LoadData on a fresh record per call and gives the caller ownership, or drops
 * the record on failure.
 */
#include "media/JCWaveParser.h"

namespace orva {

JCWaveParser* JCWaveParser::getInstance() {
    static JCWaveParser s_instance;
    return &s_instance;
}

std::unique_ptr<JCWaveInfo> JCWaveParser::GetWaveInfo(const char* bytes, int32_t length) {
    auto info = std::make_unique<JCWaveInfo>();
    if (!info->LoadData(bytes, length)) return nullptr;
    return info;
}

} // namespace orva
