// JCPerfHUD: the process-wide registry of the performance overlay's series, 256 ids: the
// built-in line series 0-2 fed by the engine each frame, the script's own (PerfAddData,
// PerfUpdateDt) and the internal bar series 3-6 (showInternalPerfBar). JCPerfDataRender draws
// them in the order they were added. Every id from script is checked against the table here.
// The overlay lock (recursive) guards the table and the draw list; it is taken before a
// series' own lock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orva {

class JCPerfDataRender;
class PerfDataBase;

class JCPerfHUD {
public:
    static constexpr int32_t kMaxSeries = 256;
    enum SeriesID : int16_t {
        PHUD_FRAME_DELAY = 0,
        PHUD_RENDER_DELAY = 1,
        PHUD_JS_DELAY = 2,
        PHUD_BAR_JS = 3,
        PHUD_BAR_RENDER = 4,
        PHUD_BAR_JS_WAIT = 5,
        PHUD_BAR_GL_WAIT = 6,
    };

    JCPerfHUD() = delete;

    // Discards every series and adds the three built-in line series.
    static void init();
    // Adds a line series at a free id, then sets scale (times the overlay scale), history and
    // colour of the series in the slot. The result is valid while the caller holds lock().
    static PerfDataBase* AddData(int32_t id, uint32_t colour, const std::string& name, float scale,
                                 float alert);
    static PerfDataBase* addData(int32_t id, uint32_t colour, float scale, float alert);
    // Installs a series built by the caller at its id when that id is free.
    static PerfDataBase* AddData(std::unique_ptr<PerfDataBase> series);
    // One value for a line series; bar series are left unchanged.
    static void updateData(int32_t id, float value);
    // One timed span for a bar series; other series and empty slots ignore it.
    static void addBarEntry(int32_t id, double time, float offset, float length);
    static void delData(int32_t id);
    // A new script context starts its measures afresh: every series keeps its place, colour
    // and scale but drops the values and bar entries it holds.
    static void resetCounters();

    static void setOverlayScale(float scale);
    static float overlayScale();
    static std::recursive_mutex& lock();

    // GL thread: every series of the draw list, under the overlay lock.
    static void drawSeries(JCPerfDataRender& render);

    // For tests: the draw list, and the series at an id (valid while lock() is held).
    static std::vector<int16_t> drawList();
    static PerfDataBase* getData(int32_t id);
};

} // namespace orva
