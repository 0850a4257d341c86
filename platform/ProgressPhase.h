#pragma once

#include <functional>

namespace kryzel {

// One bar for a step made of parts (a zip rewrite, then the wipe of the old copy):
// while a phase lives, the share its part reports (0 to 1) stands for [from, from +
// width) of the enclosing phase, the whole step at the outermost. The bar's owner
// maps every report through map() and installs the sink a phase reports its own end
// through. For the user-interface thread only.
class ProgressPhase
{
public:
    ProgressPhase(double from, double width);
    ~ProgressPhase();
    ProgressPhase(const ProgressPhase &) = delete;
    ProgressPhase &operator=(const ProgressPhase &) = delete;

    // Reports the phase's part as done, whether or not it reported on its way.
    void complete() const;
    // Reports `done` (0 to 1) of the innermost phase's part through the sink; nothing
    // while no phase runs. For parts that have no report of their own (a listing).
    static void report(double done);

    // Whether a phase is running: parts that report only within a step (wipes) are
    // left out of the bar otherwise.
    static bool active();
    // The share of the whole step that `done` of the innermost part stands for.
    static double map(double done);
    // Takes shares of the whole step; an empty function stops complete()'s reports.
    static void setSink(std::function<void(double)> sink);

private:
    double m_from;
    double m_width;
    const ProgressPhase *m_outer;
};

} // namespace kryzel
