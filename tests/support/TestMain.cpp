// The main of every test executable: the loopback guard goes on before any test can send, and
// the environment carries it into every program a test starts (the control centre, the CLI).
#include <gtest/gtest.h>

#include "net/CurlExchange.h"
#include "net/LoopbackGuard.h"

int main(int argc, char** argv) {
    vondrel::net::setLoopbackOnlyHereAndInChildren();
    vondrel::net::initialiseHttp();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
