// The test runner: with the relocation control on, every movable block moves
// and is poisoned whenever it is locked from the unlocked state.
#include <gtest/gtest.h>

#include "platform/global_memory.h"

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
#if defined(LZHF_RELOCATE_BLOCKS) && defined(LZHF_TEST_CONTROLS)
  LzhMemTestSetRelocation(1);
#endif
  return RUN_ALL_TESTS();
}
