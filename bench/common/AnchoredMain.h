#pragma once
// Every benchmark program reports, after its runs, how each measured piece of
// work compares with the simple anchor measured in the same run. A benchmark
// names its anchor once:
//
//   STEPWELL_ANCHOR(BM_LoadSymbolTables, BM_AnchorSortListing);
//
// The ratio is that of the medians of their repetitions: time per item when
// both count items (SetItemsProcessed), else real time per iteration.

namespace benchanchor {

// Registers `anchor` as an anchor of every instance of `family` (a family may
// have several); answers true so that it can initialise a static.
bool AnchorFamily(const char* family, const char* anchor);

} // namespace benchanchor

#define STEPWELL_ANCHOR_CAT2(a, b) a##b
#define STEPWELL_ANCHOR_CAT(a, b) STEPWELL_ANCHOR_CAT2(a, b)
#define STEPWELL_ANCHOR(family, anchor)                                                                        \
    [[maybe_unused]] static const bool STEPWELL_ANCHOR_CAT(stepwellAnchor_, __LINE__) =                          \
        benchanchor::AnchorFamily(#family, #anchor)
