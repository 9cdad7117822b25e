#pragma once

namespace vondrel::net {

// Sets a variable in this process's environment, which every program it starts afterwards
// inherits. The call is the platform's own (platform/ProcessEnvironment_*.cpp). False when the
// platform refuses it.
bool setProcessEnvironment(const char* name, const char* value);

}  // namespace vondrel::net
