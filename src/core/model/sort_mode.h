#pragma once

// Whether a run moves its files or leaves them and places copies.
enum class SortMode { move, copy };
