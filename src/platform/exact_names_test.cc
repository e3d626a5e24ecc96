// The calls that take names exactly, on the real file system and on the in-memory one that
// the unpacker's tests stand on: one table, the same answers from both.

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>

#include "dos/failure.h"
#include "platform/platform_posix.h"
#include "testing/memory_platform.h"
#include "testing/test_support.h"

namespace pelna {
namespace {

// A file system under test, and the means to lay entries out in it.
struct Subject {
  FileSystem& files;
  std::function<std::string(const std::string&)> at;  // the identity of a name
  std::function<void(const std::string&, const std::string&)> put;
  std::function<void(const std::string&)> link;   // a symbolic link to a file
  std::function<void(const std::string&)> mkdir;  // upper-case names: the fake lists its directories folded
};

// Reads a file back through openExisting, itself one of the calls under test: a null result reads
// as (none), while the Failure a link raises passes through to outcome.
std::string bytesOf(Subject& s, const std::string& name) {
  const auto file = s.files.openExisting(s.at(name));
  if (!file) return "(none)";
  std::string bytes(file->facts().size, '\0');
  bytes.resize(file->readAt(0, bytes.data(), bytes.size()));
  return bytes;
}

std::string write(PlatformFile& file, const std::string& bytes) {
  file.write(bytes.data(), bytes.size());
  file.sync();
  file.close();
  return "written";
}

// Each case lays out its entries and returns words. Where a call must fail, the wanted string is
// the failure text that outcome builds, and the act's own return value shows only if nothing was
// thrown. Both tests give each row a file system of its own, so names may repeat across rows.
const struct {
  const char* name;
  std::function<std::string(Subject&)> act;  // what it did, in words
  std::string want;
} kCases[] = {
    {"a new file is created and written",
     [](Subject& s) {
       const std::string written = write(*s.files.createNew(s.at("new")), "abc");
       return written + " " + bytesOf(s, "new");
     },
     "written abc"},
    {"a new file never takes the place of one there",
     [](Subject& s) {
       s.put("old", "kept");
       s.files.createNew(s.at("old"));
       return std::string("created");
     },
     "failure 58: File exists"},
    {"a new file never goes through a link",
     [](Subject& s) {
       s.link("link");
       s.files.createNew(s.at("link"));
       return std::string("created");
     },
     "failure 58: File exists"},
    {"appending creates, then adds at the end",
     [](Subject& s) {
       // The returned file is a temporary destroyed at the end of the statement, so the first is
       // gone before the second is opened; the second write must land after the 4 bytes of the
       // first.
       s.files.openForAppending(s.at("log"))->write("one ", 4);
       s.files.openForAppending(s.at("log"))->write("two", 3);
       return bytesOf(s, "log");
     },
     "one two"},
    {"appending never goes through a link",
     [](Subject& s) {
       s.link("link");
       // On the real side O_NOFOLLOW makes open fail with ELOOP, whose strerror text ends the
       // wanted string, so the in-memory one must carry the same error number.
       s.files.openForAppending(s.at("link"));
       return std::string("opened");
     },
     "failure 75: Too many levels of symbolic links"},
    {"opening what is not there gives nothing", [](Subject& s) { return bytesOf(s, "missing"); }, "(none)"},
    {"opening a directory gives a file that is no regular one",
     [](Subject& s) {
       s.mkdir("SUB");
       return std::string(s.files.openExisting(s.at("SUB"))->facts().regular ? "regular" : "not regular");
     },
     "not regular"},
    {"opening never goes through a link",
     [](Subject& s) {
       s.link("link");
       // Only ENOENT becomes a null file in the real openExisting; a link gives ELOOP and so a
       // Failure, not (none).
       return bytesOf(s, "link");
     },
     "failure 75: Too many levels of symbolic links"},
    {"the facts of a file, a link, a directory and nothing",
     [](Subject& s) {
       s.put("file", "12345");
       s.link("link");
       s.mkdir("SUB");
       std::string said;
       for (const char* name : {"file", "link", "SUB", "missing"}) {
         const auto facts = s.files.factsOf(s.at(name));
         said += !facts ? "none" : facts->regular ? "regular of " + std::to_string(facts->size) : "not regular";
         // Only "missing" starts with m, and it comes last, so a comma follows each of the other
         // three.
         said += name[0] == 'm' ? "" : ", ";
       }
       return said;
     },
     "regular of 5, not regular, not regular, none"},
    {"an open file's facts are its name's",
     [](Subject& s) {
       s.put("file", "12345");
       // In the real layer the open file's facts come from fstat and the name's from lstat; the
       // comparison covers kind, inode, size and both parts of the modification time.
       return std::string(s.files.openExisting(s.at("file"))->facts() == *s.files.factsOf(s.at("file")) ? "same" : "other");
     },
     "same"},
    {"a listing names every entry but . and ..",
     [](Subject& s) {
       s.put("dir/b.pkt", "b");
       s.put("dir/a.pkt", "a");
       s.link("dir/link");
       s.mkdir("dir/SUB");
       std::vector<std::string> names = s.files.list(s.at("dir"));
       // list gives the directory's own order, which may differ between file systems; sorting by
       // byte puts SUB before the lower-case names.
       std::sort(names.begin(), names.end());
       std::string said;
       for (const std::string& n : names) said += n + " ";
       return said;
     },
     "SUB a.pkt b.pkt link "},
    {"a rename onto a free name keeps the file's facts",
     [](Subject& s) {
       s.put("from", "bytes");
       const FileFacts before = *s.files.factsOf(s.at("from"));
       const bool done = s.files.renameNoReplace(s.at("from"), s.at("to"));
       // Equal facts include the inode, so a copy followed by a delete would read as "other".
       return std::string(done ? "renamed" : "taken") + (*s.files.factsOf(s.at("to")) == before ? ", same file" : ", other") +
              (s.files.factsOf(s.at("from")) ? ", still there" : "");
     },
     "renamed, same file"},
    {"a rename never replaces a file or a link",
     [](Subject& s) {
       s.put("from", "bytes");
       s.put("file", "the sysop's");
       s.link("link");
       const bool overFile = s.files.renameNoReplace(s.at("from"), s.at("file"));
       const bool overLink = s.files.renameNoReplace(s.at("from"), s.at("link"));
       return std::string(overFile || overLink ? "renamed" : "taken") + " " + bytesOf(s, "from") + " " + bytesOf(s, "file");
     },
     "taken bytes the sysop's"},
    {"a rename over a file replaces it",
     [](Subject& s) {
       s.put("draft", "new");
       s.put("record", "old");
       s.files.renameOver(s.at("draft"), s.at("record"));
       return bytesOf(s, "record") + " " + bytesOf(s, "draft");
     },
     "new (none)"},
    {"a file still of its facts is removed",
     [](Subject& s) {
       s.put("ours", "bytes");
       const bool removed = s.files.removeIfUnchanged(s.at("ours"), *s.files.factsOf(s.at("ours")));
       return std::string(removed ? "removed " : "kept ") + bytesOf(s, "ours");
     },
     "removed (none)"},
    {"a file put in its place is not removed",
     [](Subject& s) {
       s.put("ours", "bytes");
       const FileFacts facts = *s.files.factsOf(s.at("ours"));
       // The first file is moved aside rather than deleted, so on a real file system it keeps its
       // inode and the file put next cannot be given the same one; the sizes differ too, 5 bytes
       // against 9.
       s.files.renameNoReplace(s.at("ours"), s.at("moved"));
       s.put("ours", "another's");
       const bool removed = s.files.removeIfUnchanged(s.at("ours"), facts);
       return std::string(removed ? "removed " : "kept ") + bytesOf(s, "ours");
     },
     "kept another's"},
    {"a link is never removed",
     [](Subject& s) {
       s.link("link");
       // The facts handed in are the link's own and match, so what refuses the removal is that
       // they are not those of a regular file.
       const bool removed = s.files.removeIfUnchanged(s.at("link"), *s.files.factsOf(s.at("link")));
       return std::string(removed ? "removed" : "kept") + (s.files.factsOf(s.at("link")) ? ", there" : ", gone");
     },
     "kept, there"},
};

// Turns a Failure into text a row can compare: its number, then the system's words for its error
// number. For createNew on a taken name that is 58 with EEXIST, giving "failure 58: File exists".
// Other exceptions pass through and fail the test.
std::string outcome(Subject& s, const std::function<std::string(Subject&)>& act) {
  try {
    return act(s);
  } catch (const Failure& failure) {
    return "failure " + std::to_string(failure.failureNumber) + ": " + std::strerror(failure.systemError);
  }
}

TEST(ExactNames, TheRealFileSystemAnswersAsTheTableSays) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    testing::TempDir t;
    PosixFileSystem files;
    Subject s{files,
              [&](const std::string& name) { return t.at(name); },
              [&](const std::string& name, const std::string& bytes) {
                ::unlink(t.at(name).c_str());  // a new file, as a writer other than us makes one
                t.write(name, bytes);
              },
              [&](const std::string& name) {
                // The target exists, so a call that followed the link would reach a real file
                // instead of failing for want of one.
                t.write("target", "the target's");
                // A failed ASSERT in here leaves only this lambda, not the test; the case still
                // runs on.
                ASSERT_EQ(::symlink(t.at("target").c_str(), t.at(name).c_str()), 0);
              },
              [&](const std::string& name) { t.mkdir(name); }};
    EXPECT_EQ(outcome(s, c.act), c.want);
  }
}

TEST(ExactNames, TheInMemoryFileSystemAnswersAsTheRealOne) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    testing::MemoryFileSystem files;
    Subject s{files,
              [](const std::string& name) { return name; },
              [&](const std::string& name, const std::string& bytes) { files.put(name, bytes); },
              [&](const std::string& name) { files.links.insert(name); },
              [&](std::string name) {
                // toupper is undefined for a negative char, so each letter goes through unsigned
                // char first.
                for (char& letter : name) letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
                files.directories.insert(name);  // as the fake keeps them: folded
              }};
    EXPECT_EQ(outcome(s, c.act), c.want);
  }
}

}  // namespace
}  // namespace pelna
