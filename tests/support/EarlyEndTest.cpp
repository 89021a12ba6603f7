// A GoogleTest program that ends in the middle of its test with status 0, as
// one cut short by a stack overflow under Wine did. Its runner must fail it
// (gtest-result.sh): registered as a test that must fail, and once more to
// see the runner say why.
#include <gtest/gtest.h>

#include <cstdlib>

TEST(EarlyEndTest, EndsWithStatusZeroBeforeItsEnd) {
    std::exit(0);
}
