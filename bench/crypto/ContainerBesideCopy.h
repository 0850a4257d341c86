#pragma once

#include <QString>

namespace kryzel::bench {

// Times EncryptFileToContainer of plain (a flushed file) and DecryptContainerToFile of
// its container beside `cp` + `sync` of the same source into the same folder, in pairs
// of alternating order after one unmeasured round, and prints the medians of ours, the
// peer and the pair ratios. Every target is removed and the folder flushed before each
// run. False when a run failed or the decrypted file differs.
bool containerBesideCopyAndSync(const QString &folder, const QString &plain, const unsigned char *key,
                                int keyLength, int pairs);

} // namespace kryzel::bench
