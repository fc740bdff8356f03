/*
 * Exercises the modules database end to end: loading the file's logical lines, lookup and
 * iteration, the check of recorded -u/-i programs, module expansion for each kind of definition
 * and name, warnings and counts for bad input, path confinement, cycles, references-only modules,
 * module programs, and the -c/-s listings. The fixture makes a scratch repository whose HOBROOT
 * starts with no modules file, and each test writes the file it needs. Every call of the
 * per-module operation is flattened into a string, so one vector comparison checks names,
 * arguments, settings and call order together. Each expansion reopens the database and checks that
 * the current directory was restored.
 */
#include "repo/module_database.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

#include "base/file_util.h"
#include "base/identity.h"
#include "base/run_context.h"
#include "repo/test_archives.h"

namespace fs = std::filesystem;

namespace {

// Shows an absent optional as "-" so a recorded call tells an unset target, module directory or
// file part apart from empty text.
std::string text_or_dash(const std::optional<std::string>& text) { return text ? *text : "-"; }

// Splitting with getline means a final newline adds no empty element: "a\nb\n" gives {"a", "b"},
// and empty text gives an empty vector, which the missing-file listing test depends on.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// The arguments of expand_module that tests vary.
struct Options {
  // The defaults match a plain checkout; each test overrides only the fields it varies.
  ExpandKind kind = EXPAND_CHECKOUT;
  std::string message = "Updating";
  std::optional<std::string> target;
  bool shorten = false;
  bool local = false;
  // On by default, so a checkout of a definition with -o runs that program unless a test turns
  // this off.
  bool run_programs = true;
  std::optional<std::string> extra;
};

// A scratch repository R with R/HOBROOT, the current directory being the
// scratch directory; every call of the per-module operation is recorded.
class ModuleDatabaseTest : public testing::Test {
 protected:
  // SetUp points its root at the scratch repository and names the program and command, which is
  // why messages begin "hob checkout:".
  RunContext context;  // the test's own run
  void SetUp() override {
    ASSERT_FALSE(scratch_.path().empty());
    // Kept so TearDown can go back; without it, later tests would start in this test's scratch
    // directory.
    saved_cwd_ = current_dir().value_or("/");
    // Relative paths used by the tests ("place", "w", "grp") and the directories the recorder
    // enters all resolve inside the scratch directory, which expand also compares against on
    // return.
    ASSERT_EQ(::chdir(scratch_.path().c_str()), 0);
    root_ = scratch_ / "repo";
    // Only the directory is made: with no modules file, open_modules gives a null database, the
    // starting state several tests rely on.
    fs::create_directories(root_ + "/HOBROOT");
    context.root = root_;
    context.set_program_name("hob");
    context.set_command_name("checkout");
    ::setenv("TZ", "UTC", 1);
  }
  // Runs even when an assertion fails, so a failed test never leaves the process in its scratch
  // directory.
  void TearDown() override { EXPECT_EQ(::chdir(saved_cwd_.c_str()), 0); }

  // Overwrites the whole file; expand reopens the database every time, so a rewrite between
  // expansions takes effect at once.
  void write_modules(const std::string& text) { write_text(root_ + "/HOBROOT/modules", text); }

  // Checks a first revision of `file` into R/`dir`/RCS/`file` with real ci.
  void make_archive(const std::string& dir, const std::string& file) {
    // An empty `dir` puts the archive at the top: make_archive("", "top.c") makes R/RCS/top.c, and
    // make_archive("proj", "a.c") makes R/proj/RCS/a.c.
    std::string archive_dir = dir.empty() ? root_ + "/RCS" : root_ + "/" + dir + "/RCS";
    // The counter gives each call its own source directory (src-0, src-1, ...), so working files
    // of the same name never collide.
    std::string source = scratch_ / ("src-" + std::to_string(serial_++));
    fs::create_directories(archive_dir);
    fs::create_directories(source);
    // ci run in the source directory writes into its RCS subdirectory; linking that to the
    // repository's RCS directory puts the archive where expansion looks for it.
    fs::create_directory_symlink(archive_dir, source + "/RCS");
    write_text(source + "/" + file, "text of " + file + "\n");
    // -t- gives the description inline and -m the log message, so ci never stops to prompt for
    // input.
    ASSERT_EQ(run_rcs(source, "ci -q -t-x -mfirst " + file), 0);
    ASSERT_TRUE(fs::exists(archive_dir + "/" + file));
  }

  // The operation: records the call (and where it was made) and returns
  // `operation_result_`; `enter_` names a directory it makes with HOB in it
  // and leaves current, as checkout leaves the module's working directory.
  // A references-only definition's call goes to `reference_calls_`; it
  // enters `references_enter_` (made) when set and returns
  // `references_result_`.
  ModuleOperation recorder() {
    // Captures `this`, so the recorded vectors and the enter and result settings are read at call
    // time and a test may change them between expansions.
    return [this](ModuleCall& c) {
      // A references-only call is recorded apart, with only its argument count, because expansion
      // hands it an empty argument list.
      if (c.references_only) {
        reference_calls_.push_back(c.name + " target=" + text_or_dash(c.target_directory) +
                                   " args=" + std::to_string(c.arguments.size()));
        // Entering a directory here stands in for checkout making one for the references; the
        // references then record it as their place.
        if (!references_enter_.empty()) {
          fs::create_directories(references_enter_);
          EXPECT_EQ(::chdir(references_enter_.c_str()), 0);
        }
        return references_result_;
      }
      // Builds e.g. "files: [proj,a.c,b.c] target=- dir=files file=- shorten=0 local=0 Updating":
      // the name, the comma-joined arguments, then each setting the expansion passes down.
      std::string call = c.name + ": [";
      for (size_t i = 0; i < c.arguments.size(); ++i) call += (i ? "," : "") + c.arguments[i];
      call += "] target=" + text_or_dash(c.target_directory) +
              " dir=" + text_or_dash(c.module_directory) + " file=" + text_or_dash(c.file_part) +
              " shorten=" + std::to_string(c.shorten) + " local=" + std::to_string(c.local) +
              " " + c.message;
      calls_.push_back(call);
      // Kept parallel to calls_, so the i-th entry holds the -i and -u programs of the i-th call.
      programs_.push_back(text_or_dash(c.checkin_program) + " " + text_or_dash(c.update_program));
      // Records where each call happened; the references-only test uses this to see that
      // references run in the directory the container call left current.
      places_.push_back(current_dir().value_or("?"));
      // Makes enter_/HOB and stays there, as checkout leaves the module's working directory
      // current; the expansion must still restore the directory afterwards.
      if (!enter_.empty()) {
        fs::create_directories(enter_ + "/HOB");
        EXPECT_EQ(::chdir(enter_.c_str()), 0);
      }
      return operation_result_;
    };
  }

  // Opens the database afresh (null when the modules file is missing); value() ends the test if
  // opening gives a problem.
  int expand(const std::string& name, const Options& options) {
    auto database = open_modules(context).value();
    ModuleRequest request{.kind = options.kind,
                          .message = options.message,
                          .target_directory = options.target,
                          .shorten = options.shorten,
                          .local = options.local,
                          .run_programs = options.run_programs,
                          .extra_argument = options.extra};
    int result = expand_module(context, database.get(), name, request, recorder()).value();
    // Checks the header's promise that the current directory is the same on return as on entry,
    // after every expansion, including ones whose operation changed directory.
    EXPECT_EQ(current_dir().value_or("?"), scratch_.path()) << "directory not restored";
    return result;
  }
  int expand(const std::string& name) { return expand(name, Options{}); }

  // Expands with stderr captured into `errors_`.
  int expand_capturing(const std::string& name, const Options& options = Options{}) {
    // Stderr is captured only around the expansion, so errors_ holds exactly the warnings that one
    // expansion printed.
    testing::internal::CaptureStderr();
    int result = expand(name, options);
    errors_ = testing::internal::GetCapturedStderr();
    return result;
  }

  // Its `/` operator yields a string path, used throughout to build absolute paths under the
  // scratch directory.
  ScratchDir scratch_;
  std::string root_;
  // One entry per non-references call, in call order; tests clear it between cases.
  std::vector<std::string> calls_;
  std::vector<std::string> places_;
  std::string errors_;
  std::string enter_;
  // Returned by every non-references call; expansion adds these, so two calls returning 2 give 4.
  int operation_result_ = 0;
  std::vector<std::string> programs_;  // each module call's -i and -u programs
  // Filled only by references-only calls, which read references_enter_ and references_result_
  // instead of enter_ and operation_result_.
  std::vector<std::string> reference_calls_;
  std::string references_enter_;
  int references_result_ = 0;

 private:
  std::string saved_cwd_;
  int serial_ = 0;
};

// ---------------------------------------------------------------- loading

TEST_F(ModuleDatabaseTest, LoadsLogicalLinesAndWarnsAboutBadOnes) {
  // About 2000 names make a definition of some twenty thousand characters, checking that a line of
  // any length is kept whole.
  std::string long_definition = "proj";
  for (int i = 0; i < 2000; ++i) long_definition += " file" + std::to_string(i) + ".c";
  // Each line tests one loading rule: a continuation joins "proj \" and "a.c"; a doubled backslash
  // keeps one and continues with the other; a "#" line ending in a backslash swallows "hidden
  // proj"; the CR before a newline is dropped; the final "end proj \" has nothing to join.
  write_modules(
      "# a comment\n"
      "\n"
      "  \t \n"
      "m proj \\\n"
      "a.c\n"
      "dup first\n"
      "dup second\n"
      "lonely\n"
      "spaced \t \n"
      "  indented value\n"
      "  # indented comment\n"
      "crlf proj/x\r\n"
      "bs dir\\\\\n"
      "x\n"
      "# note \\\n"
      "hidden proj\n"
      "tab\tproj  two  \n"
      "long " + long_definition + "\n"
      "end proj \\");
  testing::internal::CaptureStderr();
  auto database = open_modules(context).value();
  std::string errors = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(database);

  // Warnings come in file order; the duplicate message carries no "warning:" word, and the blank,
  // whitespace-only and indented comment lines give none.
  EXPECT_EQ(lines_of(errors), (std::vector<std::string>{
                                  "hob checkout: duplicate key found for `dup'",
                                  "hob checkout: warning: NULL value for key `lonely'",
                                  "hob checkout: warning: NULL value for key `spaced'",
                                  "hob checkout: warning: NULL key for value `indented value'",
                              }));
  // Walks the names with module_first/module_next and fetches each definition, so order and
  // content are checked together.
  std::vector<std::pair<std::string, std::string>> modules;
  for (auto name = module_first(database.get()); name; name = module_next(database.get()))
    modules.emplace_back(*name, *module_lookup(database.get(), *name));
  // Expected texts show the rules: "dup" keeps its first definition, "bs" keeps one literal
  // backslash before "x", "tab" keeps inner and trailing spaces, and "end" keeps the space before
  // its last backslash.
  EXPECT_EQ(modules, (std::vector<std::pair<std::string, std::string>>{
                         {"m", "proj a.c"},
                         {"dup", "first"},
                         {"crlf", "proj/x"},
                         {"bs", "dir\\x"},
                         {"tab", "proj  two  "},
                         {"long", long_definition},
                         {"end", "proj "},
                     }));
  // Past the last name module_next keeps returning none instead of wrapping or failing.
  EXPECT_FALSE(module_next(database.get()));
  // Not defined, because the continuation of the "# note" line above made it part of that comment.
  EXPECT_FALSE(module_lookup(database.get(), "hidden"));
  EXPECT_FALSE(module_lookup(database.get(), "M"));
  EXPECT_FALSE(module_lookup(nullptr, "m"));
  EXPECT_FALSE(module_first(nullptr));
}

// A missing file gives null and prints nothing; close_modules on null does nothing; an empty file
// gives a real database with no names, and closing resets the pointer.
TEST_F(ModuleDatabaseTest, MissingFileGivesNoDatabaseAndNoMessage) {
  testing::internal::CaptureStderr();
  auto database = open_modules(context).value();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(database);
  close_modules(database);  // nothing to do, and no harm

  write_modules("");
  database = open_modules(context).value();
  ASSERT_TRUE(database);
  EXPECT_FALSE(module_first(database.get()));
  close_modules(database);
  EXPECT_FALSE(database);
}

// With no root, both calls give problems without printing; the two-line message appears only when
// or_exit reports it, and then the process exits with status 1.
TEST_F(ModuleDatabaseTest, RepositoryRootIsRequired) {
  context.root.clear();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(open_modules(context));
  EXPECT_FALSE(modules_define_program(context, 'u', "/bin/up", "proj"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EXIT(open_modules(context).or_exit(), testing::ExitedWithCode(1),
              "^hob: must set the HOBROOT environment variable\n"
              "hob \\[checkout aborted\\]: or specify the '-d' option to hob\n$");
}


TEST_F(ModuleDatabaseTest, RecordedProgramsRunOnlyWhenADefinitionGivesThem) {
  // With no modules file, no program is ever allowed to run.
  EXPECT_FALSE(modules_define_program(context, 'u', "/bin/up", "proj").value());  // no modules file
  // Definitions mix forms: a trailing comment, options joined as "-lu/bin/joined", a "." directory
  // covering the whole repository, an alias, a reference, an unknown option and a -u with nothing
  // after it.
  write_modules(
      "w -u /bin/up -i ci-check proj # comment\n"
      "joined -lu/bin/joined proj/lib\n"
      "top -u /bin/top .\n"
      "alias -a -u /bin/alias proj\n"
      "refs -u /bin/refs proj &w\n"
      "bad -x -u /bin/bad proj\n"
      "eaten -u\n");
  testing::internal::CaptureStderr();
  // Each case asks whether `program`, recorded for `option` in a working directory of repository
  // directory `place`, may run.
  struct Case {
    char option;
    const char* program;
    const char* place;
    bool runs;
  } cases[] = {
      {'u', "/bin/up", "proj", true},
      {'u', "/bin/up", "proj/sub", true},    // a directory below the module's
      {'u', "/bin/up", "proj/../proj", true},
      {'u', "/bin/up", "projx", false},      // not below: a longer name
      {'u', "/bin/up", "other", false},
      {'i', "ci-check", "proj", true},
      {'i', "/bin/up", "proj", false},       // the -u program is no -i program
      {'u', "ci-check", "proj", false},
      {'u', "/bin/up -x", "proj", false},    // exactly the program, nothing more
      {'u', "/bin/joined", "proj/lib", true},
      {'u', "/bin/top", "anything/below", true},
      {'u', "/bin/alias", "proj", false},    // an alias names no directory
      {'u', "/bin/refs", "proj", true},
      {'u', "/bin/bad", "proj", false},      // a definition with an unknown option
      {'u', "", "proj", false},
  };
  // All cases share one modules file, read anew by every call.
  for (const Case& c : cases)
    EXPECT_EQ(modules_define_program(context, c.option, c.program, c.place).value(), c.runs)
        << c.option << " " << c.program << " in " << c.place;
  // Reading the definitions says nothing about the ones it skips.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}
// ---------------------------------------------------------------- expansion

class ExpandModuleTest : public ModuleDatabaseTest {
 protected:
  // The shared definitions cover each form expansion supports, plus three bad ones: "mal" with
  // empty references, "nowhere" with no directory, and "bad" with an unknown option.
  void SetUp() override {
    ModuleDatabaseTest::SetUp();
    write_modules(
        "src -d source proj/src\n"
        "all -a src doc\n"
        "both proj &doc\n"
        "doc proj/doc\n"
        "files proj a.c b.c\n"
        "loc -l proj &doc\n"
        "commented proj/doc   # the documents & more\n"
        "status -s experimental proj\n"
        "top . top.c\n"
        "mal proj & &doc &\n"
        "nowhere -d x\n"
        "bad -z proj\n");
    fs::create_directories(root_ + "/proj/src");
    fs::create_directories(root_ + "/proj/doc");
    // A directory name with a space checks that a path name is taken as one word.
    fs::create_directories(root_ + "/my dir");
    make_archive("proj", "a.c");
    make_archive("", "top.c");
    // gone.c's archive is then moved into proj/Attic, so "proj/gone.c" resolves only through the
    // Attic.
    make_archive("proj", "gone.c");
    fs::create_directories(root_ + "/proj/Attic");
    fs::rename(root_ + "/proj/RCS/gone.c", root_ + "/proj/Attic/gone.c");
  }
};

// One expansion: the name, the command's -d, shorten and -l, and the recorded calls expected in
// order.
struct ExpandCase {
  std::string name;
  std::optional<std::string> target;
  bool shorten;
  bool local;
  std::vector<std::string> calls;
};

// Traced cases: "all" passes target t and shorten to both members; "both" with local on skips its
// reference; "./proj//src/" is normalised to the name "proj/src"; "src/main.c" takes module src
// with dir "source" from its -d and file part main.c.
TEST_F(ExpandModuleTest, EachDefinitionFormCallsTheOperation) {
  const ExpandCase cases[] = {
      {"src", {}, false, false,
       {"src: [proj/src] target=- dir=source file=- shorten=0 local=0 Updating"}},
      // An alias passes target and settings on to every member.
      {"all", "t", true, false,
       {"src: [proj/src] target=t dir=source file=- shorten=1 local=0 Updating",
        "doc: [proj/doc] target=t dir=doc file=- shorten=1 local=0 Updating"}},
      // A reference gets no target and no shortening.
      {"both", "t", true, false,
       {"both: [proj] target=t dir=both file=- shorten=1 local=0 Updating",
        "doc: [proj/doc] target=- dir=doc file=- shorten=0 local=0 Updating"}},
      {"both", {}, false, true,
       {"both: [proj] target=- dir=both file=- shorten=0 local=1 Updating"}},
      {"loc", {}, false, false,
       {"loc: [proj] target=- dir=loc file=- shorten=0 local=1 Updating"}},
      {"files", {}, false, false,
       {"files: [proj,a.c,b.c] target=- dir=files file=- shorten=0 local=0 Updating"}},
      {"commented", {}, false, false,
       {"commented: [proj/doc] target=- dir=commented file=- shorten=0 local=0 Updating"}},
      {"status", {}, false, false,
       {"status: [proj] target=- dir=status file=- shorten=0 local=0 Updating"}},
      {"top", {}, false, false,
       {"top: [.,top.c] target=- dir=top file=- shorten=0 local=0 Updating"}},
      // Names that are not modules: repository directories and files.
      {"proj", {}, false, false,
       {"proj: [proj] target=- dir=- file=- shorten=0 local=0 Updating"}},
      {"./proj//src/", {}, false, false,
       {"proj/src: [proj/src] target=- dir=- file=- shorten=0 local=0 Updating"}},
      {"proj/a.c", "t", false, false,
       {"proj/a.c: [proj,a.c] target=t dir=- file=- shorten=0 local=0 Updating"}},
      {"proj/gone.c", {}, false, false,
       {"proj/gone.c: [proj,gone.c] target=- dir=- file=- shorten=0 local=0 Updating"}},
      {"top.c", {}, false, false,
       {"top.c: [.,top.c] target=- dir=- file=- shorten=0 local=0 Updating"}},
      {"./", {}, false, false,
       {".: [.] target=- dir=- file=- shorten=0 local=0 Updating"}},
      {"/top.c", {}, false, false,
       {"/top.c: [.,top.c] target=- dir=- file=- shorten=0 local=0 Updating"}},
      // A path is one word, whatever it holds.
      {"my dir", {}, false, false,
       {"my dir: [my dir] target=- dir=- file=- shorten=0 local=0 Updating"}},
      // module/rest: the module's definition with the rest as file part; the
      // module's references are not followed.
      {"src/main.c", {}, false, false,
       {"src/main.c: [proj/src] target=- dir=source file=main.c shorten=0 local=0 Updating"}},
      {"both/sub/x.c", {}, false, false,
       {"both/sub/x.c: [proj] target=- dir=both file=sub/x.c shorten=0 local=0 Updating"}},
  };
  // Every form must succeed with a total of 0 and print nothing.
  for (const ExpandCase& c : cases) {
    SCOPED_TRACE(c.name);
    calls_.clear();
    Options options;
    options.target = c.target;
    options.shorten = c.shorten;
    options.local = c.local;
    EXPECT_EQ(expand_capturing(c.name, options), 0);
    EXPECT_EQ(calls_, c.calls);
    EXPECT_EQ(errors_, "");
  }
}

TEST_F(ExpandModuleTest, OperationResultsAddUpAndArgumentsMayBeChanged) {
  // Each of the alias's two members returns 2, so the sum is 4.
  operation_result_ = 2;
  EXPECT_EQ(expand("all"), 4);

  // The operation may rewrite the file list (checkout does for module/file).
  auto database = open_modules(context).value();
  // Keeps only the directory and adds one file, as checkout does for a module/file name; expansion
  // must accept the changed list.
  ModuleOperation rewrite = [](ModuleCall& call) {
    call.arguments.resize(1);
    call.arguments.push_back("only.c");
    return 0;
  };
  // Designated initializers leave run_programs off here, so no -t program is looked for.
  EXPECT_EQ(expand_module(context, database.get(), "files",
                          {.kind = EXPAND_TAG, .message = "Tagging"}, rewrite)
                .value(),
            0);
}

// The message word goes to the operation unchanged; programs are off so only the call is recorded.
TEST_F(ExpandModuleTest, MessageWordIsPassedOn) {
  Options options;
  options.kind = EXPAND_TAG;
  options.message = "Untagging";
  options.run_programs = false;
  EXPECT_EQ(expand("doc", options), 0);
  EXPECT_EQ(calls_, (std::vector<std::string>{
                        "doc: [proj/doc] target=- dir=doc file=- shorten=0 local=0 Untagging"}));
}

// With no database a path name still resolves, but "src" is not a repository path at the root
// (only proj/src is), so it is warned about, counts 1, and makes no call.
TEST_F(ExpandModuleTest, NullDatabaseTakesNamesAsPaths) {
  const ModuleRequest patch{.kind = EXPAND_PATCH, .message = "Patching"};
  EXPECT_EQ(expand_module(context, nullptr, "proj/a.c", patch, recorder()).value(), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(expand_module(context, nullptr, "src", patch, recorder()).value(), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "hob checkout: cannot find module `src' - ignored\n");
  EXPECT_EQ(calls_, (std::vector<std::string>{
                        "proj/a.c: [proj,a.c] target=- dir=- file=- shorten=0 local=0 Patching"}));
}

// One refused or partly refused expansion: its count, exact stderr and the calls still made.
struct ErrorCase {
  std::string name;
  int result;
  std::string errors;
  std::vector<std::string> calls;
};

// The empty name and names naming nothing each count 1; "/src/x" is read as a path from the root,
// not as module src with rest x; for "bad" the option parser's own line comes before the
// expansion's warning.
TEST_F(ExpandModuleTest, WrongNamesAndDefinitionsAreWarnedAndCounted) {
  const ErrorCase cases[] = {
      {"nosuch", 1, "hob checkout: cannot find module `nosuch' - ignored\n", {}},
      {"", 1, "hob checkout: cannot find module `' - ignored\n", {}},
      {"proj/nofile.c", 1, "hob checkout: cannot find module `proj/nofile.c' - ignored\n", {}},
      {"/src/x", 1, "hob checkout: cannot find module `/src/x' - ignored\n", {}},
      {"bad", 1,
       "XXX: invalid option -- 'z'\n"
       "hob checkout: modules file has invalid option for key bad value -z proj\n",
       {}},
      {"nowhere", 1, "hob checkout: modules file missing directory for module nowhere\n", {}},
      // An empty reference is warned about but not counted.
      {"mal", 0,
       "hob checkout: Mal-formed & option for module mal - ignored\n"
       "hob checkout: Mal-formed & option for module mal - ignored\n",
       {"mal: [proj] target=- dir=mal file=- shorten=0 local=0 Updating",
        "doc: [proj/doc] target=- dir=doc file=- shorten=0 local=0 Updating"}},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    calls_.clear();
    EXPECT_EQ(expand_capturing(c.name), c.result);
    EXPECT_EQ(errors_, c.errors);
    EXPECT_EQ(calls_, c.calls);
  }
}

// Definitions try to leave the root by "..", by an absolute path, or through a file list, or name
// directories reserved for the program's own data.
TEST_F(ExpandModuleTest, PathsAreResolvedAndKeptInsideTheRoot) {
  write_modules(
      "up ../victim\n"
      "mid proj/../../victim\n"
      "abs /proj/../../victim\n"
      "rooted /proj/src\n"
      "inside " + root_ + "/proj/../proj/src\n"
      "file proj ../../victim/a.c\n"
      "same proj sub/..\n"
      "adm proj/src/HOB\n"
      "arc proj RCS/a.c\n"
      "via -a up\n");
  // Resolved, and inside the root: the operation gets the resolved paths.
  const ExpandCase fine[] = {
      {"proj/../proj/src", {}, false, false,
       {"proj/../proj/src: [proj/src] target=- dir=- file=- shorten=0 local=0 Updating"}},
      {root_ + "/proj", {}, false, false,
       {root_ + "/proj: [proj] target=- dir=- file=- shorten=0 local=0 Updating"}},
      {"inside", {}, false, false,
       {"inside: [proj/src] target=- dir=inside file=- shorten=0 local=0 Updating"}},
      // A leading '/' outside the root names a path from the root.
      {"rooted", {}, false, false,
       {"rooted: [/proj/src] target=- dir=rooted file=- shorten=0 local=0 Updating"}},
  };
  for (const ExpandCase& c : fine) {
    SCOPED_TRACE(c.name);
    calls_.clear();
    EXPECT_EQ(expand_capturing(c.name), 0);
    EXPECT_EQ(calls_, c.calls);
    EXPECT_EQ(errors_, "");
  }
  // Each refusal counts 1 and makes no call; "via" is refused through its member, so the message
  // names "up", and "same" shows that a file entry resolving to the module's own directory is
  // refused.
  const ErrorCase refused[] = {
      {"../victim", 1, "hob checkout: module ../victim lies outside the repository - ignored\n", {}},
      {"proj/../../victim", 1,
       "hob checkout: module proj/../../victim lies outside the repository - ignored\n", {}},
      {"up", 1, "hob checkout: module up: ../victim lies outside the repository - ignored\n", {}},
      {"via", 1, "hob checkout: module up: ../victim lies outside the repository - ignored\n", {}},
      {"mid", 1,
       "hob checkout: module mid: proj/../../victim lies outside the repository - ignored\n", {}},
      {"abs", 1,
       "hob checkout: module abs: /proj/../../victim lies outside the repository - ignored\n",
       {}},
      {"file", 1,
       "hob checkout: module file: ../../victim/a.c lies outside the module's directory - "
       "ignored\n", {}},
      {"same", 1,
       "hob checkout: module same: sub/.. lies outside the module's directory - ignored\n", {}},
      {"adm", 1,
       "hob checkout: module adm: `HOB': the name is reserved for hob's own use - ignored\n", {}},
      {"arc", 1,
       "hob checkout: module arc: `RCS': the name is reserved for hob's own use - ignored\n", {}},
      {"proj/Attic/gone.c", 1,
       "hob checkout: module proj/Attic/gone.c: `Attic': the name is reserved for hob's own use "
       "- ignored\n", {}},
  };
  for (const ErrorCase& c : refused) {
    SCOPED_TRACE(c.name);
    calls_.clear();
    EXPECT_EQ(expand_capturing(c.name), c.result);
    EXPECT_EQ(errors_, c.errors);
    EXPECT_EQ(calls_, c.calls);
  }
}

// Cycles through aliases, references and module/file names, against a diamond that reaches one
// module twice without a cycle.
TEST_F(ModuleDatabaseTest, CyclesAreWarnedAndCountedOnce) {
  write_modules(
      "self -a self\n"
      "a proj &b\n"
      "b proj/doc &a\n"
      "ring1 -a ring2\n"
      "ring2 -a x ring1\n"
      "x proj/x\n"
      "diamond -a left right\n"
      "left -a x\n"
      "right -a x\n"
      "loop -a loop/x\n");
  fs::create_directories(root_ + "/proj/doc");

  // An alias naming itself is refused before any call.
  EXPECT_EQ(expand_capturing("self"), 1);
  EXPECT_EQ(errors_, "hob checkout: module `self' is part of a cycle in the modules file - ignored\n");
  EXPECT_TRUE(calls_.empty());

  // a is called, its reference b is called, and b's reference back to a is the one warned and
  // counted.
  EXPECT_EQ(expand_capturing("a"), 1);
  EXPECT_EQ(errors_, "hob checkout: module `a' is part of a cycle in the modules file - ignored\n");
  EXPECT_EQ(calls_, (std::vector<std::string>{
                        "a: [proj] target=- dir=a file=- shorten=0 local=0 Updating",
                        "b: [proj/doc] target=- dir=b file=- shorten=0 local=0 Updating"}));

  calls_.clear();
  // ring1 reaches x through ring2 once, then meets itself again: x is called once and one warning
  // names ring1.
  EXPECT_EQ(expand_capturing("ring1"), 1);
  EXPECT_EQ(errors_,
            "hob checkout: module `ring1' is part of a cycle in the modules file - ignored\n");
  EXPECT_EQ(calls_, (std::vector<std::string>{
                        "x: [proj/x] target=- dir=x file=- shorten=0 local=0 Updating"}));

  // The same module reached twice on different branches is no cycle.
  calls_.clear();
  EXPECT_EQ(expand_capturing("diamond"), 0);
  EXPECT_EQ(errors_, "");
  EXPECT_EQ(calls_.size(), 2u);

  // A module/file name counts as its module: loop -> loop/x -> loop.
  calls_.clear();
  // "loop/x" is taken as module loop with a file part, so expanding it inside loop closes a cycle
  // and the warning names "loop/x".
  EXPECT_EQ(expand_capturing("loop"), 1);
  EXPECT_EQ(errors_,
            "hob checkout: module `loop/x' is part of a cycle in the modules file - ignored\n");
  EXPECT_TRUE(calls_.empty());

  // A module/file name drops the module's references: no cycle there.
  EXPECT_EQ(expand_capturing("a/file.c"), 0);
  EXPECT_EQ(calls_, (std::vector<std::string>{
                        "a/file.c: [proj] target=- dir=a file=file.c shorten=0 local=0 Updating"}));
}

// ------------------------------------------------------ references only

TEST_F(ModuleDatabaseTest, ReferencesOnlyModuleAsksTheOperationFirst) {
  // "grp" holds only references: "&proj" names a repository path, and "&doc" a module.
  write_modules("grp &proj &doc\ndoc proj/doc\n");
  fs::create_directories(root_ + "/proj/doc");

  // Asked first, with no arguments; the references follow in the directory
  // the call left current (checkout makes one for them there).
  references_enter_ = "grp";
  EXPECT_EQ(expand("grp"), 0);
  EXPECT_EQ(reference_calls_, (std::vector<std::string>{"grp target=- args=0"}));
  EXPECT_EQ(calls_, (std::vector<std::string>{
                        "proj: [proj] target=- dir=- file=- shorten=0 local=0 Updating",
                        "doc: [proj/doc] target=- dir=doc file=- shorten=0 local=0 Updating"}));
  // Both references ran inside scratch/grp, the directory the container call left current.
  EXPECT_EQ(places_, (std::vector<std::string>{scratch_ / "grp", scratch_ / "grp"}));
  // The expansion itself writes nothing into the working directory.
  EXPECT_FALSE(path_exists("grp/HOB"));

  // With local on, the references are not followed, but the call is made.
  calls_.clear();
  reference_calls_.clear();
  // With -l the container call is made with the command's target, but its references are not
  // followed.
  Options local;
  local.local = true;
  local.target = "lonely";
  EXPECT_EQ(expand("grp", local), 0);
  EXPECT_EQ(reference_calls_, (std::vector<std::string>{"grp target=lonely args=0"}));
  EXPECT_TRUE(calls_.empty());

  // A failed call drops the references and counts.
  reference_calls_.clear();
  // Cleared so the failing call changes no directory; a nonzero result then drops the references
  // and becomes the count.
  references_enter_.clear();
  references_result_ = 1;
  EXPECT_EQ(expand("grp"), 1);
  EXPECT_EQ(reference_calls_.size(), 1u);
  EXPECT_TRUE(calls_.empty());
}

// ---------------------------------------------------------- module programs

class ModuleProgramTest : public ModuleDatabaseTest {
 protected:
  // An executable script that writes its arguments, one a line, to `log`.
  void make_program(const std::string& path, int exit_code = 0) {
    // The log gets $0 and each argument, one a line, appended, so it shows both which programs ran
    // and what they were given.
    write_text(path, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" >> " + log() + "\nexit " +
                         std::to_string(exit_code) + "\n");
    ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
  }
  std::string log() const { return scratch_ / "ran.log"; }
  // Empty when the log was never written, so "" means no program ran.
  std::string ran() const { return read_file(log()).value_or(""); }

  // Stdout is captured around the stderr capture, so "Executing" lines and warnings land in
  // separate strings.
  int expand_capturing_output(const std::string& name, const Options& options = Options{}) {
    testing::internal::CaptureStdout();
    int result = expand_capturing(name, options);
    output_ = testing::internal::GetCapturedStdout();
    return result;
  }
  std::string output_;
};

TEST_F(ModuleProgramTest, CheckoutPassesProgramsOnAndRunsTheCheckoutProgram) {
  // One definition carries all four programs; only -o may run at checkout, and -d makes "place"
  // the module's place.
  write_modules("prog -i ci.sh -u up.sh -o out.sh -t tag.sh -d place proj\n");
  fs::create_directories(root_ + "/proj");
  make_program(scratch_ / "place/out.sh");
  // The operation enters "place", as checkout would; the -o program is then run with that place as
  // its argument.
  enter_ = "place";

  EXPECT_EQ(expand_capturing_output("prog"), 0);
  EXPECT_EQ(errors_, "");
  // The -i and -u programs go to the operation, which records them itself.
  EXPECT_EQ(programs_, (std::vector<std::string>{"ci.sh up.sh"}));
  EXPECT_FALSE(path_exists("place/HOB/Checkin.prg"));
  // The -t program never runs at checkout, and nothing is written to Checkin.prg by the expansion
  // itself.
  EXPECT_EQ(output_, "hob checkout: Executing ''place/out.sh' 'place''\n");
  EXPECT_EQ(ran(), "place/out.sh\nplace\n");
}

TEST_F(ModuleProgramTest, CheckoutProgramRunsInTheTargetAndItsStatusCounts) {
  // With an absolute -o path, the command's -d "there" is the place given to the program.
  write_modules("prog -o " + (scratch_ / "out.sh") + " proj\n");
  fs::create_directories(root_ + "/proj");
  make_program(scratch_ / "out.sh", 3);
  Options options;
  options.target = "there";
  context.quiet = true;  // runs, but says nothing

  // The program's exit status 3 becomes the result; quiet suppresses the "Executing" line but not
  // the run.
  EXPECT_EQ(expand_capturing_output("prog", options), 3);
  EXPECT_EQ(output_, "");
  EXPECT_EQ(ran(), (scratch_ / "out.sh") + "\nthere\n");
  EXPECT_FALSE(path_exists("HOB"));  // no -i, -u: nothing written
}

TEST_F(ModuleProgramTest, RtagRunsTheTagProgramWithTheTagName) {
  context.set_command_name("rtag");
  // For rtag the -t program runs with the module name and the tag name; -i and -o are ignored.
  write_modules("prog -i ci.sh -o out.sh -t " + (scratch_ / "tag.sh") + " proj\n");
  fs::create_directories(root_ + "/proj");
  make_program(scratch_ / "tag.sh");
  enter_ = "w";
  Options options;
  options.kind = EXPAND_TAG;
  options.message = "Tagging";
  options.extra = "REL_1";

  EXPECT_EQ(expand_capturing_output("prog", options), 0);
  EXPECT_EQ(output_, "hob rtag: Executing ''" + (scratch_ / "tag.sh") + "' 'prog' 'REL_1''\n");
  EXPECT_EQ(ran(), (scratch_ / "tag.sh") + "\nprog\nREL_1\n");
  EXPECT_FALSE(path_exists("w/HOB/Checkin.prg"));
}

// Both -o and -t name one logging script, so any run of either would show in the log.
TEST_F(ModuleProgramTest, NothingIsRecordedOrRunWhenItShouldNotBe) {
  write_modules("prog -i ci.sh -u up.sh -o " + (scratch_ / "out.sh") + " -t " +
                (scratch_ / "out.sh") + " proj\n");
  fs::create_directories(root_ + "/proj");
  make_program(scratch_ / "out.sh");
  enter_ = "w";

  struct Case {
    const char* what;
    ExpandKind kind;
    bool run_programs;
    int operation_result;
    bool noexec;
  };
  // A failed operation, programs turned off, and rdiff each must run nothing and write no program
  // files; the result is the operation's own.
  const Case cases[] = {
      {"failed operation", EXPAND_CHECKOUT, true, 1, false},
      {"programs off", EXPAND_CHECKOUT, false, 0, false},
      {"rdiff", EXPAND_PATCH, true, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all("w");
    operation_result_ = c.operation_result;
    context.noexec = c.noexec;
    Options options;
    options.kind = c.kind;
    options.run_programs = c.run_programs;
    EXPECT_EQ(expand_capturing_output("prog", options), c.operation_result);
    EXPECT_EQ(output_, "");
    EXPECT_FALSE(path_exists("w/HOB/Checkin.prg"));
    EXPECT_FALSE(path_exists("w/HOB/Update.prg"));
    EXPECT_EQ(ran(), "");
  }

  // Under -n the files are not written, but the program is shown (the
  // runner itself does not run it).
  fs::remove_all("w");
  operation_result_ = 0;
  // Under -n the "Executing" line is still printed but the log stays empty.
  context.noexec = true;
  EXPECT_EQ(expand_capturing_output("prog"), 0);
  EXPECT_FALSE(path_exists("w/HOB/Checkin.prg"));
  EXPECT_EQ(output_, "hob checkout: Executing ''" + (scratch_ / "out.sh") + "' 'prog''\n");
  EXPECT_EQ(ran(), "");
}

// A program that cannot start is reported after its "Executing" line and counts 1.
TEST_F(ModuleProgramTest, ProgramThatCannotStartCountsOne) {
  write_modules("prog -o " + (scratch_ / "missing.sh") + " proj\n");
  fs::create_directories(root_ + "/proj");
  EXPECT_EQ(expand_capturing_output("prog"), 1);
  EXPECT_EQ(output_, "hob checkout: Executing ''" + (scratch_ / "missing.sh") + "' 'prog''\n");
  EXPECT_EQ(errors_, "hob checkout: cannot exec " + (scratch_ / "missing.sh") +
                         ": No such file or directory\n");
}

// ---------------------------------------------------------------- listing

class ListModulesTest : public ModuleDatabaseTest {
 protected:
  // Captures stdout around list_modules, which must succeed, and returns its lines.
  std::vector<std::string> listing(bool status) {
    testing::internal::CaptureStdout();
    EXPECT_TRUE(list_modules(context, status));
    return lines_of(testing::internal::GetCapturedStdout());
  }
};

TEST_F(ListModulesTest, CatListingSortsWrapsAndShowsComments) {
  std::string files;
  for (int i = 1; i <= 14; ++i) files += " file" + std::to_string(i) + ".c";
  // Definitions test sorting, collapsed spaces ("zeta"), comments after " #", a "#" glued to a
  // word, folding of long option and file lists and long comments, and a bad option.
  write_modules(
      "zeta   proj    a.c\n"
      "alpha -a zeta beta # an alias\n"
      "beta -l -d b -i ci.sh -s stable proj/beta # the beta\n"
      "long proj/long" + files + "\n"
      "opts -d a_rather_long_directory_name -i a_rather_long_checkin_program_name "
      "-u up -o out_program proj\n"
      "talk proj # This comment is long enough that it has to be folded over two lines "
      "of the listing, and then some more words fill a third line.\n"
      "glued proj#kept\n"
      "nospace proj # " + std::string(70, 'x') + "\n"
      "weird -z proj\n");

  testing::internal::CaptureStderr();
  std::vector<std::string> lines = listing(false);
  // The option parser names the module whose definition has a bad option,
  // which the listing then leaves out.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "weird: invalid option -- 'z'\n");
  // Names are padded to column 13; comments go on a following line as "# ..." at that column,
  // folded at word boundaries; the 72-character comment of "nospace" is one word and stays whole;
  // "weird" is shown without its bad option.
  EXPECT_EQ(lines,
            (std::vector<std::string>{
                "alpha        -a zeta beta",
                "             # an alias",
                "beta         -l -d b -i ci.sh -s stable proj/beta",
                "             # the beta",
                "glued        proj#kept",
                "             # kept",
                "long         proj/long file1.c file2.c file3.c file4.c file5.c file6.c file7.c",
                "             file8.c file9.c file10.c file11.c file12.c file13.c file14.c",
                "nospace      proj",
                "             # " + std::string(70, 'x'),
                "opts         -d a_rather_long_directory_name",
                "             -i a_rather_long_checkin_program_name -u up -o out_program proj",
                "talk         proj",
                "             # This comment is long enough that it has to be folded over two",
                "             # lines of the listing, and then some more words fill a third",
                "             # line.",
                "weird        proj",
                "zeta         proj a.c",
            }));
}

// Only non-alias modules appear, with options dropped; modules without -s show NONE.
TEST_F(ListModulesTest, StatusListingLeavesOutAliasesAndOptions) {
  write_modules(
      "zeta proj a.c\n"
      "alpha -a zeta\n"
      "beta -d b -s stable proj/beta # the beta\n"
      "gamma -s alpha proj/gamma\n"
      "delta -s stable -o prog proj/delta\n"
      "quiet proj # -s hidden\n");

  // Sorted by status word and then name: "NONE" sorts before lowercase words, so quiet and zeta
  // come first; "# -s hidden" is a comment, not an option.
  EXPECT_EQ(listing(true), (std::vector<std::string>{
                               "quiet        NONE        proj",
                               "                         # -s hidden",
                               "zeta         NONE        proj a.c",
                               "gamma        alpha       proj/gamma",
                               "beta         stable      proj/beta",
                               "                         # the beta",
                               "delta        stable      proj/delta",
                           }));
}

// With no modules file both listings succeed and print nothing.
TEST_F(ListModulesTest, MissingModulesFileListsNothing) {
  EXPECT_EQ(listing(false), std::vector<std::string>{});
  EXPECT_EQ(listing(true), std::vector<std::string>{});
}

TEST_F(ListModulesTest, UnreadableModulesFileIsFatal) {
  // There, but cannot be opened: a link to nothing.
  fs::create_symlink("nowhere", root_ + "/HOBROOT/modules");
  EXPECT_FALSE(list_modules(context, false));
  // Unlike a missing file this is a problem, and or_exit ends the process with status 1.
  EXPECT_EXIT(list_modules(context, false).or_exit(), testing::ExitedWithCode(1),
              "^hob \\[checkout aborted\\]: failed to open the modules file\n$");
}

}  // namespace
