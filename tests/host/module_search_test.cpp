// SPDX-License-Identifier: MIT
// Where lzhview finds the filter module without --module: beside itself;
// on Linux then in the module directory of its installation, from its own
// directory (a tree unpacked or installed under another root) and then as
// installed; last, the file LZHFILTER_MODULE names.  The first place that
// holds a file is the one loaded, and when none does, the one line of the
// error names every place looked at.  Each case runs a copy of lzhview
// with copies of the module placed as the case says.
#include <gtest/gtest.h>

#include "lzhview_runner.h"

namespace {

namespace fs = std::filesystem;
using hosttest::Lzhview;
using hosttest::Result;
using hosttest::RunOptions;

#if defined(_WIN32)
const char kModule[] = "lzhfilter.dll";
const char kProgram[] = "lzhview.exe";
#else
const char kModule[] = "liblzhfilter.so";
const char kProgram[] = "lzhview";
#endif

// The module beside the built lzhview.
fs::path BuiltModule() { return hosttest::BuiltLzhview().parent_path() / kModule; }

// Where a copy of lzhview at bin/ looks, as the build compiled it in.
#if !defined(_WIN32)
std::string FromBin(const fs::path &bin) {
  return hosttest::Utf8(bin) + "/" LZHF_TEST_MODULE_DIR_FROM_BIN "/" + kModule;
}
const std::string kInstalled = LZHF_TEST_MODULE_DIR "/" + std::string(kModule);
#endif

TEST(ModuleSearch, FirstPlaceThatHoldsAFileIsLoaded) {
#if !defined(_WIN32)
  if (fs::exists(kInstalled)) GTEST_SKIP() << "a module is installed at " << kInstalled;
#endif
  // Where the case puts a copy of the module ("" for none), and which
  // copy lzhview then loads ("" for none: the error).
  enum Place { kBeside, kTree, kVariable, kNowhere };
  struct Case {
    const char *what;
    bool beside, tree, variable;  // copies of the module there
    bool variableSet;             // LZHFILTER_MODULE set (to the variable's copy's path)
    Place loaded;
  } cases[] = {
    {"alone, no variable", false, false, false, false, kNowhere},
    {"alone, the variable names a missing file", false, false, false, true, kNowhere},
    {"the variable's file", false, false, true, true, kVariable},
    {"beside, before the variable", true, false, true, true, kBeside},
#if !defined(_WIN32)
    {"in the tree's module directory", false, true, false, false, kTree},
    {"the tree before the variable", false, true, true, true, kTree},
    {"beside before the tree", true, true, false, false, kBeside},
#endif
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    hosttest::TempDir dir;
    const fs::path bin = dir / "prefix" / "bin", variable = dir / "elsewhere" / kModule;
    fs::create_directories(bin);
    fs::copy_file(hosttest::BuiltLzhview(), bin / kProgram);
    if (c.beside) fs::copy_file(BuiltModule(), bin / kModule);
#if !defined(_WIN32)
    const std::string tree = FromBin(bin);
    if (c.tree) {
      fs::create_directories(fs::path(tree).parent_path());
      fs::copy_file(BuiltModule(), tree);
    }
#endif
    if (c.variable) {
      fs::create_directories(variable.parent_path());
      fs::copy_file(BuiltModule(), variable);
    }
    RunOptions options;
    options.program = bin / kProgram;
    options.environment = {"LZHFILTER_MODULE=" + (c.variableSet ? hosttest::Utf8(variable) : "")};
#if !defined(_WIN32)
    // The copy finds the platform library where the build has it.
    options.environment.push_back("LD_LIBRARY_PATH=" + hosttest::Utf8(BuiltModule().parent_path()));
#endif
    Result r = Lzhview({"--version"}, options);
    if (c.loaded == kNowhere) {
      EXPECT_EQ(r.status, 2);
      std::string places = hosttest::Utf8(bin / kModule);
#if !defined(_WIN32)
      places += ", " + tree + (c.variableSet ? ", " : " or ") + kInstalled;
#endif
      std::string expected = "lzhview: cannot find the filter module: no file at " + places;
      if (c.variableSet)
        expected += " or " + hosttest::Utf8(variable) + " (the last from LZHFILTER_MODULE)";
      else
        expected += ", and LZHFILTER_MODULE is not set (--module PATH names one)";
      EXPECT_EQ(hosttest::Lines(r.err), std::vector<std::string>{expected}) << r.err;
      continue;
    }
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::string path = c.loaded == kBeside     ? hosttest::Utf8(bin / kModule)
                       : c.loaded == kVariable ? hosttest::Utf8(variable)
                                               : "";
#if !defined(_WIN32)
    if (c.loaded == kTree) path = tree;
#endif
    auto lines = hosttest::Lines(r.out);
    ASSERT_EQ(lines.size(), 2u) << r.out;
    const std::string tail = "(" + path + ")";
    ASSERT_GE(lines[1].size(), tail.size());
    EXPECT_EQ(lines[1].substr(lines[1].size() - tail.size()), tail) << lines[1];
  }
}

// The first file found is the module: one that does not load is said so,
// with its path, and no later place is tried.
TEST(ModuleSearch, AFileThatIsNoModuleIsSaidAndEndsTheSearch) {
  hosttest::TempDir dir;
  fs::copy_file(hosttest::BuiltLzhview(), dir / kProgram);
  hosttest::WriteBytes(dir / kModule, {'n', 'o', 't', ' ', 'a', ' ', 'm', 'o', 'd', 'u', 'l', 'e'});
  RunOptions options;
  options.program = dir / kProgram;
  options.environment = {"LZHFILTER_MODULE=" + hosttest::Utf8(BuiltModule())};
#if !defined(_WIN32)
  options.environment.push_back("LD_LIBRARY_PATH=" + hosttest::Utf8(BuiltModule().parent_path()));
#endif
  Result r = Lzhview({"--version"}, options);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "lzhview " LZHF_TEST_VERSION "\n");
  auto lines = hosttest::Lines(r.err);
  ASSERT_EQ(lines.size(), 1u) << r.err;
  const std::string expected =
      "lzhview: cannot load the filter module " + hosttest::Utf8(dir / kModule);
  EXPECT_EQ(lines[0].substr(0, expected.size()), expected) << r.err;
}

}  // namespace
