#pragma once

// What the sorting page's parts share; for them alone.
namespace classify_page_parts {

inline constexpr int PROGRESS_STEPS = 1000;
inline constexpr int PREVIEW_NAME_WIDTH = 560;  // pixels; a longer name is elided in its middle

}  // namespace classify_page_parts

using classify_page_parts::PREVIEW_NAME_WIDTH;
using classify_page_parts::PROGRESS_STEPS;
