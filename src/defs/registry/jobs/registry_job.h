// A loading job of the registry: polled once per client tick until it has
// fetched and published its data. A step does a bounded amount of work and
// never waits.
#pragma once

#include <string>

namespace kel {

class RegistryJob {
public:
    virtual ~RegistryJob() = default;
    // One step; true once everything is fetched and published.
    virtual bool Run() = 0;
    // What the job still waits for, for the registry's waiting log.
    virtual std::string Waiting() const = 0;
};

}  // namespace kel
