// An engine of the test's own in the virtual LAN, the transport started:
// the flows of a front end without an event loop run on it.
#pragma once

#include "SessionInLan.h"
#include "site/Site.h"

namespace lynx::test {

class SiteInLan : public NetlabTest {
protected:
    void SetUpInLan() override { protocol::InitTransport(); }
    site::Site engine;
    protocol::DiscoverySession& session = engine.Discovery();
};

} // namespace lynx::test
