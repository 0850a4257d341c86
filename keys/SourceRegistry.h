#pragma once

namespace kryzel {

// The one installed implementation of a source interface (key ring, card reader): a
// plain setter the program calls at start and tests call with a stand-in. Not owned.
template <typename Source>
class SourceRegistry
{
public:
    static Source *get() { return s_source; }
    static void set(Source *source) { s_source = source; }

private:
    static inline Source *s_source = nullptr;
};

} // namespace kryzel
