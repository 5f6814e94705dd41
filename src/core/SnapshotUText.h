// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An ICU UText over a snapshot, so that the regular-expression engine reads the text chunk by
// chunk where it lies instead of from one contiguous copy. Read-only, indexed in UTF-16 units.

#include "core/TextSnapshot.h"

#include <unicode/utext.h>

namespace quorvel {

// Opens `ut` (or a new UText when null) over `text`, as utext_openUChars does over a string. The
// UText keeps its own copy of the snapshot; utext_close releases it.
UText* openSnapshotUText(UText* ut, const TextSnapshot& text, UErrorCode* status);

} // namespace quorvel
