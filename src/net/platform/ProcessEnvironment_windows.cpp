// The environment through the C runtime's _putenv_s, which child processes inherit.
#include <cstdlib>

#include "net/ProcessEnvironment.h"

namespace vondrel::net {

bool setProcessEnvironment(const char* name, const char* value) {
    return _putenv_s(name, value) == 0;
}

}  // namespace vondrel::net
