#pragma once

#include <functional>

namespace ui {

// Marks a print under way in this process (the print routine, the preview's print, the AR
// window's queue print) for as long as the object lives. A print lets events through (painting,
// posted calls), so without the mark a queued job could start inside it. When the last mark
// goes, whenIdle() runs (the job queue goes on).
class PrintRunning {
  public:
    PrintRunning() { ++count(); }
    ~PrintRunning() {
        if (--count() == 0 && whenIdle()) whenIdle()();
    }
    PrintRunning(const PrintRunning&) = delete;
    PrintRunning& operator=(const PrintRunning&) = delete;

    static bool active() { return count() > 0; }
    static std::function<void()>& whenIdle() {
        static std::function<void()> hook;
        return hook;
    }

  private:
    static int& count() {
        static int running = 0;
        return running;
    }
};

}  // namespace ui
