#pragma once

// What the sorting page's parts share; for them alone.
class QMimeData;
namespace classify_page_parts {

inline constexpr int PROGRESS_STEPS = 1000;
inline constexpr int PREVIEW_NAME_WIDTH = 560;  // pixels; a longer name is elided in its middle
inline constexpr int PREVIEW_MIN_HEIGHT = 240;  // the preview's list, on a window not low
// On a low window (a laptop's screen at 150 %): a category's name and three of its files.
inline constexpr int LOW_PREVIEW_MIN_HEIGHT = 110;
inline constexpr int DROP_ZONE_HEIGHT = 150;
inline constexpr int DROP_SETUP_DELAY_MS = 100;  // after the page is built
// On a low window the zone keeps its words and gives its icon's room to the rest of the page.
inline constexpr int LOW_DROP_ZONE_HEIGHT = 64;

// Whether a drag brings something the page can take: a path on this machine.
bool takes_drop(const QMimeData* mime);

}  // namespace classify_page_parts

using classify_page_parts::DROP_SETUP_DELAY_MS;
using classify_page_parts::DROP_ZONE_HEIGHT;
using classify_page_parts::LOW_DROP_ZONE_HEIGHT;
using classify_page_parts::LOW_PREVIEW_MIN_HEIGHT;
using classify_page_parts::PREVIEW_MIN_HEIGHT;
using classify_page_parts::PREVIEW_NAME_WIDTH;
using classify_page_parts::PROGRESS_STEPS;
using classify_page_parts::takes_drop;
