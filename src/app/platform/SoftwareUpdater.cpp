// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/SoftwareUpdater.h"

namespace quorvel {

std::unique_ptr<SoftwareUpdater> makeSoftwareUpdater() { return nullptr; }

} // namespace quorvel
