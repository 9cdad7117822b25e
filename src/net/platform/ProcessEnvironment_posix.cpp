// The environment through POSIX setenv.
#include <cstdlib>

#include "net/ProcessEnvironment.h"

namespace vondrel::net {

bool setProcessEnvironment(const char* name, const char* value) {
    return setenv(name, value, 1) == 0;
}

}  // namespace vondrel::net
