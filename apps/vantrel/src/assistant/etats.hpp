// The managed states of the assistant, conversations and account, created empty at start-up and
// filled by the commands that own them.
#pragma once

namespace vantrel_assistant {

// The store slot, the prepared assistant operations and the gateway-client slot, each behind its
// own mutex. Empty until those commands exist.
struct EtatAssistant {};

// The cached access token and its expiry, behind an asynchronous lock. Empty until the account
// commands exist.
struct EtatCompte {};

}  // namespace vantrel_assistant
