#include "platform/ProgressPhase.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kryzel;

// Parts of a step report 0..1 of themselves; the bar sees shares of the whole step.
TEST(ProgressPhase, PartsMapIntoTheirShareAndNestedPhasesStayInside)
{
    std::vector<double> ends;
    ProgressPhase::setSink([&ends](double share) { ends.push_back(share); });
    EXPECT_FALSE(ProgressPhase::active());
    EXPECT_DOUBLE_EQ(ProgressPhase::map(0.4), 0.4);   // no phase: the part is the step
    {
        const ProgressPhase engine(0.0, 0.25);
        EXPECT_TRUE(ProgressPhase::active());
        EXPECT_DOUBLE_EQ(ProgressPhase::map(0.0), 0.0);
        EXPECT_DOUBLE_EQ(ProgressPhase::map(1.0), 0.25);
        EXPECT_DOUBLE_EQ(ProgressPhase::map(2.0), 0.25);   // out-of-range reports are clamped
    }
    {
        const ProgressPhase wiping(0.25, 0.75);
        EXPECT_DOUBLE_EQ(ProgressPhase::map(0.5), 0.625);
        {
            const ProgressPhase half(0.5, 0.5);   // the second half of the wipe
            EXPECT_DOUBLE_EQ(ProgressPhase::map(0.0), 0.625);
            EXPECT_DOUBLE_EQ(ProgressPhase::map(1.0), 1.0);
            half.complete();
        }
        EXPECT_DOUBLE_EQ(ProgressPhase::map(0.0), 0.25);
        wiping.complete();
    }
    {
        const ProgressPhase tooWide(0.5, 0.9);   // never past the end of the step
        EXPECT_DOUBLE_EQ(ProgressPhase::map(1.0), 1.0);
    }
    EXPECT_FALSE(ProgressPhase::active());
    EXPECT_EQ(ends, (std::vector<double>{1.0, 1.0}));

    ProgressPhase::setSink({});
    const ProgressPhase quiet(0.0, 0.5);
    quiet.complete();   // no sink: nothing to call
    EXPECT_EQ(ends.size(), 2u);
}

// A part without reports of its own reports through the sink, mapped into its phase;
// outside every phase it says nothing.
TEST(ProgressPhase, AReportGoesOutOnlyWithinAPhase)
{
    std::vector<double> shares;
    ProgressPhase::setSink([&shares](double share) { shares.push_back(share); });
    ProgressPhase::report(0.5);
    EXPECT_TRUE(shares.empty());
    {
        const ProgressPhase listing(0.5, 0.5);
        for (double done : {0.0, 0.5, 1.0})
            ProgressPhase::report(done);
    }
    ProgressPhase::setSink({});
    EXPECT_EQ(shares, (std::vector<double>{0.5, 0.75, 1.0}));
}
