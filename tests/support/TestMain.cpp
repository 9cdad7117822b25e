// The main of every test executable: the loopback guard goes on before any test can send.
#include <gtest/gtest.h>

#include "net/CurlExchange.h"
#include "net/LoopbackGuard.h"

int main(int argc, char** argv) {
    vondrel::net::setLoopbackOnly(true);
    vondrel::net::initialiseHttp();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
