/*
 * Defines the factory the service calls for its system program runner.
 */
#include "firewall/program_runner.h"

namespace firewall {
std::shared_ptr<ProgramRunner> makeSystemProgramRunner() { return nullptr; }
}  // namespace firewall
