#pragma once
// Placeholder until the firewall runner lands.
#include <memory>

namespace firewall {
class ProgramRunner {
public:
    virtual ~ProgramRunner() = default;
};
std::shared_ptr<ProgramRunner> makeSystemProgramRunner();
}  // namespace firewall
