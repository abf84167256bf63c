#pragma once
// Every benchmark program reports, after its runs, how each measured piece of
// work compares with the simple anchor measured in the same run. A benchmark
// names its anchor once:
//
//   STEPWELL_ANCHOR(BM_LoadSymbolTables, BM_AnchorSortListing);
//
// or, where the two times are not plainly "the work" and "its anchor", with a
// line that says what the ratio compares:
//
//   STEPWELL_ANCHOR(BM_Keystroke, BM_AnchorEditOnly, "styling after a keystroke / the keystroke's edit");
//
// The ratio is that of the medians of their repetitions: time per item when
// both count items (SetItemsProcessed), else real time per iteration.
//
// Unless the command line says otherwise, every benchmark runs in several
// repetitions taken in random order, so that the anchor and the work it
// anchors share whatever else the machine is doing while they run.

namespace benchanchor {

// Registers `anchor` as an anchor of every instance of `family` (a family may
// have several); answers true so that it can initialise a static. Meaning,
// when given, is printed with the ratio.
bool AnchorFamily(const char* family, const char* anchor, const char* meaning = nullptr);

} // namespace benchanchor

#define STEPWELL_ANCHOR_CAT2(a, b) a##b
#define STEPWELL_ANCHOR_CAT(a, b) STEPWELL_ANCHOR_CAT2(a, b)
#define STEPWELL_ANCHOR(family, anchor, ...)                                                                   \
    [[maybe_unused]] static const bool STEPWELL_ANCHOR_CAT(stepwellAnchor_, __LINE__) =                          \
        benchanchor::AnchorFamily(#family, #anchor __VA_OPT__(, ) __VA_ARGS__)
