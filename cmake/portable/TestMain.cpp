// The main of every test executable of the portable build: the loopback guard goes on before
// any test can send, as in the native build, without the HTTP start-up that needs libcurl.
#include <gtest/gtest.h>

#include "net/LoopbackGuard.h"

int main(int argc, char** argv) {
    vondrel::net::setLoopbackOnly(true);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
