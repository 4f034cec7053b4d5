#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>

// Every test starts from the same ground: the C locale and UTC. Tests that need another locale or
// zone set it themselves for their own length.
int main(int argc, char** argv) {
    setenv("TZ", "UTC", 1);
    tzset();
    setlocale(LC_ALL, "C");
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
