#pragma once

#include <memory>

#include "model/content_facts.h"
#include "model/file_item.h"
#include "scan/text_facts.h"

// What files' texts told the rules, kept for the life of the process, so that a second scan of
// the same files (after a rule changed, the watch's next look) reads none of them again. Kept by
// the file itself as it is (device, inode, birth, change and modification times, size) and by
// the questions asked; a file that changed while it was read, or whose text could not be read
// whole, is not kept. At most MAX_KEPT_TEXT_FACTS files; guarded, for the window's scans and the
// watch's.
inline constexpr qsizetype MAX_KEPT_TEXT_FACTS = 50000;

// The record's text facts, from what an earlier reading of the same file told the same questions,
// else read (read_text_facts) and kept.
std::shared_ptr<const ContentFacts> known_text_facts(const FileItem& item,
                                                     const TextQuestions& questions);

// Test seam: forgets every file kept.
void forget_text_facts();
