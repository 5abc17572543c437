// The self-updater's managed state: the pending update found by the last check, behind an
// asynchronous lock. Empty until the updater commands exist.
#pragma once

namespace vantrel_maj {

struct EtatMaj {};

}  // namespace vantrel_maj
