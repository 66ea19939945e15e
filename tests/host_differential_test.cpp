// The differential on the host layer of the build: over the corpus of the
// differential tests, the fast conversion with held blocks and the
// statements alone writing block by block leave the same status, the same
// console and the same files, here on the host's own files, with the
// console on a file of the host's disk, which has room to hold blocks.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "front/program.hpp"
#include "runtime/channels.hpp"
#include "runtime/startup.hpp"
#include "tests/differential_corpus.hpp"
#include "tests/host_run.hpp"
#include "tests/temp_dir.hpp"

namespace varno::testing {
namespace {

struct Ended {
  int status = -1;
  std::string console;
  std::optional<std::string> target;
  std::uint16_t largest_write = 0;
};

Ended OnHost(const std::string& answers, const std::vector<std::string>& options, const std::optional<std::string>& old,
             bool exact) {
  ConvertAhead = hold_blocks = !exact;
  TempDir dir, scratch;
  dir.Write("in.txt", answers);
  if (old) dir.Write("out.txt", *old);
  std::vector<std::string> words = options;
  words.insert(words.end(), {"in.txt", "out.txt"});
  const std::filesystem::path back = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  Ended end;
  {
    Argv argv(words);
    ConsoleToFile console(scratch.path() / "console");
    HostDos host(argv.argc(), argv.pointers.data());
    InProcess run(host, Tail(words));
    try {
      RunVarno(run, ProgramMain, ForgetProgramTexts);
    } catch (const dos::RunEnded& ended) {
      end.status = ended.status;
    }
    end.largest_write = run.largest_write;
  }
  std::filesystem::current_path(back);
  ConvertAhead = hold_blocks = true;
  end.console = ReadFile(scratch.path() / "console");
  if (dir.Has("out.txt")) end.target = dir.Read("out.txt");
  return end;
}

TEST(HostDifferential, HeldBlocksLeaveWhatBlockByBlockLeaves) {
  struct Condition {
    std::vector<std::string> options;
    std::optional<std::string> old;
  };
  const Condition every[] = {
      {{}, std::nullopt},
      {{"-u"}, std::nullopt},
      {{"-x"}, std::nullopt},
      {{"-a"}, "old record\r\n"},
      {{"-a"}, std::string("old\x1A") + "gone"},
  };
  const std::vector<std::string> corpus = DifferentialCorpus();
  bool gathered = false;
  for (std::size_t i = 0; i < corpus.size(); ++i) {
    const Condition& condition = every[i % std::size(every)];
    SCOPED_TRACE(::testing::Message() << "file " << i << ", " << condition.options.size() << " option words");
    const Ended fast = OnHost(corpus[i], condition.options, condition.old, false);
    const Ended exact = OnHost(corpus[i], condition.options, condition.old, true);
    EXPECT_EQ(fast.status, exact.status);
    EXPECT_EQ(fast.console, exact.console);
    EXPECT_EQ(fast.target, exact.target);
    EXPECT_LE(exact.largest_write, 512);
    gathered = gathered || fast.largest_write > 512;
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_TRUE(gathered) << "no run held blocks: the host's disk was taken as too small, or its room as unknown";
}

}  // namespace
}  // namespace varno::testing
