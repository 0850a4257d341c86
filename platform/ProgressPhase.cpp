/*
 * Nested progress phases form a stack through a single innermost pointer and each phase's m_outer.
 * A new phase maps its from and width into the enclosing phase's range, so every phase holds
 * absolute shares of the whole step. Its destructor restores the outer phase, so phases must end
 * in reverse order. report() and complete() send those absolute shares to one installed sink.
 */
#include "platform/ProgressPhase.h"

#include <algorithm>

namespace kryzel {
namespace {

const ProgressPhase *&innermost()
{
    static const ProgressPhase *phase = nullptr;
    return phase;
}

std::function<void(double)> &sink()
{
    static std::function<void(double)> s;
    return s;
}

} // namespace

ProgressPhase::ProgressPhase(double from, double width)
    : m_outer(innermost())
{
    // Nested phases are kept within the one around them.
    const double outerFrom = map(0.0);
    const double outerWidth = map(1.0) - outerFrom;
    m_from = outerFrom + std::clamp(from, 0.0, 1.0) * outerWidth;
    // The width is cut so that from plus width stays within 1. For example, an outer phase of
    // [0.5, 1.0) with from 0.2 and width 0.5 gives from 0.6 and width 0.25.
    m_width = std::clamp(width, 0.0, 1.0 - std::clamp(from, 0.0, 1.0)) * outerWidth;
    innermost() = this;
}

ProgressPhase::~ProgressPhase()
{
    innermost() = m_outer;
}

void ProgressPhase::complete() const
{
    if (sink())
        sink()(m_from + m_width);
}

void ProgressPhase::report(double done)
{
    if (innermost() && sink())
        sink()(map(done));
}

bool ProgressPhase::active()
{
    return innermost() != nullptr;
}

double ProgressPhase::map(double done)
{
    const double part = std::clamp(done, 0.0, 1.0);
    const ProgressPhase *phase = innermost();
    return phase ? phase->m_from + part * phase->m_width : part;
}

void ProgressPhase::setSink(std::function<void(double)> s)
{
    sink() = std::move(s);
}

} // namespace kryzel
