// SPDX-License-Identifier: MIT
// What lzhview says of a member it cannot give: a method that the module
// does not decode is named, never called damage; damaged data is called
// damaged; and the message for a damaged archive says that --salvage reads
// on past it, where the command takes --salvage.
#include <gtest/gtest.h>

#include "archive_builder.h"
#include "lzhview_runner.h"

namespace {

using hosttest::Lzhview;
using hosttest::Result;

// Builds archives that lzhview cannot fully read, runs its commands on them and checks the exit
// status and wording of the messages. One test pairs a good member with one of an unknown method
// or a wrong CRC; the other puts junk bytes after a good member. Each case names text that must
// appear and, where two causes could be confused, text that must not.
bool Has(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

// Only the method's name is changed; the data was never packed with it. That is enough here, as
// lzhview must give up on the name before it looks at the data.
kit::Member WithMethod(const std::string &name, const std::string &method) {
  kit::Member m = kit::Stored(name, "packed bytes");
  m.method = method;
  return m;
}

TEST(Messages, AMethodTheModuleDoesNotDecodeIsNamed) {
  kit::Member badCrc = kit::Stored("bad.txt", "bytes whose CRC is wrong");
  // An exclusive or with a nonzero value always differs from the true CRC, whatever the data.
  badCrc.crc = kit::Crc16(badCrc.data) ^ 0x1234;
  hosttest::TempDir dir;
  const struct {
    const char *what;
    kit::Member member;
    std::string says;  // in every command's message
    std::string neverSays;
  } cases[] = {
      {"PMarc's -pm2-", WithMethod("GAME.COM", "-pm2-"), "GAME.COM: cannot decode -pm2-",
       "damaged"},
      {"PMarc's -pm1-", WithMethod("OLD.COM", "-pm1-"), "OLD.COM: cannot decode -pm1-", "damaged"},
      {"a method of no known name", WithMethod("odd.bin", "-lhz-"), "odd.bin: cannot decode -lhz-",
       "damaged"},
      {"a CRC that does not match", badCrc,
       "bad.txt: the module could not extract this member: "
       "its data is damaged",
       "cannot decode"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // The same file is written anew for each case, with a good member before the bad one.
    const std::string archive =
        hosttest::WriteArchive(dir / "a.lzh", {kit::Stored("ok.txt", "fine"), c.member});
    const std::string out = hosttest::Utf8(dir / "out");
    const std::vector<std::vector<std::string>> commands = {
        {"test", archive}, {"extract", "-C", out, archive}, {"print", archive, "1"}};
    for (const auto &args : commands) {
      SCOPED_TRACE(args[0]);
      const Result r = Lzhview(args);
      EXPECT_EQ(r.status, 1);
      EXPECT_TRUE(Has(r.err, c.says)) << r.err;
      EXPECT_FALSE(Has(r.err, c.neverSays)) << r.err;
    }
    const Result json = Lzhview({"test", "--json", archive});
    // Cuts the member's name off at the first ": ", since JSON gives the reason alone: "GAME.COM:
    // cannot decode -pm2-" leaves "cannot decode -pm2-".
    const std::string reason = c.says.substr(c.says.find(": ") + 2);
    // No closing quote is expected, so the reason may go on after this text.
    EXPECT_TRUE(Has(json.out, "\"reason\": \"" + reason)) << json.out;
  }
}

TEST(Messages, TheDamagedArchiveMessageSaysThatSalvageReadsOn) {
  kit::Bytes bytes = kit::Build({kit::Stored("a.txt", "first")}, false);
  // The junk follows the first member directly, where the next header would be looked for.
  for (char c : std::string(40, '\x90')) bytes.push_back(static_cast<uint8_t>(c));
  hosttest::TempDir dir;
  hosttest::WriteBytes(dir / "damaged.lzh", bytes);
  const std::string archive = hosttest::Utf8(dir / "damaged.lzh");
  const std::string note = "--salvage reads on past the damage";
  const struct {
    std::vector<std::string> args;
    bool note;  // print does not take --salvage
  } cases[] = {
      {{"list", archive}, true},   {{"list", "--json", archive}, true},
      {{"test", archive}, true},   {{"extract", "-C", hosttest::Utf8(dir / "out"), archive}, true},
      {{"print", archive}, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const Result r = Lzhview(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Has(r.err, "the archive is damaged from offset")) << r.err;
    // Checks both ways: the hint must be there for commands that take the option and absent for
    // print.
    EXPECT_EQ(Has(r.err, note), c.note) << r.err;
  }
}

}  // namespace
