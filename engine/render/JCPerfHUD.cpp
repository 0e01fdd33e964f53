/*
 * Keeps one fixed table of series for the whole process, with a draw list that gives the painting
 * order. Adding fills a free slot and appends its id, new values go to the series found by id, and
 * drawing walks the list. Public calls turn away ids outside the table before indexing it, then
 * hold the recursive lock while they touch the slots. The overlay scale is atomic instead, so it
 * can be set and read without that lock.
 */
#include "render/JCPerfHUD.h"

#include "core/JCLog.h"
#include "render/PerfData.h"
#include "render/perfBarData.h"

#include <algorithm>
#include <array>
#include <atomic>

namespace orva {

namespace {

struct Registry {
    std::recursive_mutex lock;
    std::array<std::unique_ptr<PerfDataBase>, JCPerfHUD::kMaxSeries> series;
    // Holds the id of each filled slot once, in the order added. Code that fills or empties a slot
    // must change this list under the same lock.
    std::vector<int16_t> drawList;
    int32_t historyLength = 100;
    std::atomic<float> overlayScale{1.0f};
};

Registry& registry() {
    static Registry s_registry;
    return s_registry;
}

// Ids come from script as any int: negative ones are huge once taken as unsigned.
bool inTable(int32_t id) {
    // One comparison covers both ends, and it also keeps the later int16_t casts lossless, as ids
    // that pass are 0 to 255.
    return uint32_t(id) < uint32_t(JCPerfHUD::kMaxSeries);
}

} // namespace

std::recursive_mutex& JCPerfHUD::lock() {
    return registry().lock;
}

void JCPerfHUD::setOverlayScale(float scale) {
    // Only stores the factor. AddData multiplies it in when it runs, so an m_fScale set earlier
    // stays as it is until AddData is called again for that id.
    registry().overlayScale = scale;
}

float JCPerfHUD::overlayScale() {
    return registry().overlayScale;
}

void JCPerfHUD::init() {
    Registry& r = registry();
    // AddData takes this lock again on the same thread, which works only because the mutex is
    // recursive.
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    r.historyLength = 100;
    // Slots and draw list are emptied together. The AddData calls below then find free slots and
    // append 0, 1, 2 afresh.
    for (auto& slot : r.series)
        slot.reset();
    r.drawList.clear();
    AddData(PHUD_FRAME_DELAY, 0xFFFFFFFF, "PHUD_FRAME_DELAY", 1.0f, 0);
    AddData(PHUD_RENDER_DELAY, 0xFFFF0000, "PHUD_RENDER_DELAY", 1.0f, 0);
    AddData(PHUD_JS_DELAY, 0xFF00FF00, "PHUD_JS_DELAY", 1.0f, 0);
}

PerfDataBase* JCPerfHUD::AddData(int32_t id, uint32_t colour, const std::string& name, float scale,
                                 float alert) {
    if (!inTable(id)) {
        LOGE("CPerfHUD::AddData超出最大数量 max=%d,cur=%d", kMaxSeries, id);
        return nullptr;
    }
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    std::unique_ptr<PerfDataBase>& slot = r.series[size_t(id)];
    // Name and alert reach the series only here, on creation. A repeat call for a used id keeps
    // both, adds no second draw list entry, and updates just the scale, history and colour below.
    if (!slot) {
        slot = std::make_unique<PerfData>(int16_t(id), colour, name, scale, alert);
        r.drawList.push_back(int16_t(id));
    }
    // With an overlay scale of 2 and a scale of 1.5 the series gets 3.
    slot->m_fScale = r.overlayScale.load() * scale;
    slot->m_nHistory = uint16_t(r.historyLength);
    slot->m_nColour = colour;
    return slot.get();
}

PerfDataBase* JCPerfHUD::addData(int32_t id, uint32_t colour, float scale, float alert) {
    return AddData(id, colour, std::string(), scale, alert);
}

PerfDataBase* JCPerfHUD::AddData(std::unique_ptr<PerfDataBase> series) {
    if (!series) return nullptr;
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    series->m_nHistory = uint16_t(r.historyLength);
    const int32_t id = series->m_nID;
    if (!inTable(id)) {
        LOGE("CPerfHUD::AddData超出最大数量 max=%d,cur=%d", kMaxSeries, id);
        return nullptr;
    }
    std::unique_ptr<PerfDataBase>& slot = r.series[size_t(id)];
    // An occupied slot wins: the caller gets the series already there, and the one passed in is
    // destroyed on return.
    if (slot) {
        LOGE("已经存在数据了 %d , %s", id, slot->m_strName.c_str());
        return slot.get();
    }
    slot = std::move(series);
    r.drawList.push_back(int16_t(id));
    return slot.get();
}

void JCPerfHUD::updateData(int32_t id, float value) {
    if (!inTable(id)) {
        LOGE("JCPerfHUD::updateData超出最大数量 max=%d,cur=%d", kMaxSeries, id);
        return;
    }
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    // The cast gives null for an empty slot as well as for another type of series, so both cases
    // drop the value.
    if (auto* line = dynamic_cast<PerfData*>(r.series[size_t(id)].get())) line->addValue(value);
}

void JCPerfHUD::addBarEntry(int32_t id, double time, float offset, float length) {
    if (!inTable(id)) return;
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    if (auto* bars = dynamic_cast<perfBarData*>(r.series[size_t(id)].get()))
        bars->addEntry(time, offset, length);
}

void JCPerfHUD::delData(int32_t id) {
    if (!inTable(id)) return;
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    r.series[size_t(id)].reset();
    r.drawList.erase(std::remove(r.drawList.begin(), r.drawList.end(), int16_t(id)), r.drawList.end());
}

void JCPerfHUD::resetCounters() {
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    for (auto& slot : r.series)
        if (slot) slot->clear();
}

void JCPerfHUD::drawSeries(JCPerfDataRender& render) {
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    // draw must not add or delete series: the recursive lock would let the same thread in, and
    // changing the list would invalidate this iteration.
    for (int16_t id : r.drawList) {
        if (PerfDataBase* series = r.series[size_t(id)].get()) series->draw(render);
    }
}

std::vector<int16_t> JCPerfHUD::drawList() {
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    return r.drawList;
}

PerfDataBase* JCPerfHUD::getData(int32_t id) {
    if (!inTable(id)) return nullptr;
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    return r.series[size_t(id)].get();
}

} // namespace orva
