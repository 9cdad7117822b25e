// The main of every test executable of the portable build: the loopback guard goes on before
// any test can send, here and in any program a test starts, as in the native build, without the
// HTTP start-up that needs libcurl.
#include <gtest/gtest.h>

#include "net/LoopbackGuard.h"

int main(int argc, char** argv) {
    vondrel::net::setLoopbackOnlyHereAndInChildren();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
