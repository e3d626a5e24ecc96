// Archive bytes in, placed packets and dropped entries out: one bundle read and placed by
// pelna-unpack's run, in a private directory, for the formats read in-process.

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/fuzz_support.h"
#include "maildir/names.h"
#include "unpack/archive_reader.h"
#include "unpack/mail_names.h"
#include "unpack/signature.h"
#include "unpack/unpacker.h"

namespace {

namespace fs = std::filesystem;

// The private directory, made once and removed at exit: the mail directory with its
// inbound, and a TMPDIR. Its name is never destroyed, so that the exit handler can use it.
const std::string& home() {
  static const std::string& dir = *[] {
    std::string templ = (fs::temp_directory_path() / "pelna-unpack-fuzz-XXXXXX").string();
    FUZZ_CHECK(::mkdtemp(templ.data()) != nullptr);
    fs::create_directories(templ + "/mail/inbound");
    fs::create_directories(templ + "/tmp");
    return new std::string(templ);
  }();
  static const bool removedAtExit = std::atexit([] {
    std::error_code ignored;
    fs::remove_all(home(), ignored);
  }) == 0;
  FUZZ_CHECK(removedAtExit);
  return dir;
}

// Makes the mail directory the current one for as long as it lives (libFuzzer writes its
// corpus by relative paths).
class InMail {
 public:
  explicit InMail(const std::string& mail) : back_(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    FUZZ_CHECK(back_ >= 0 && ::chdir(mail.c_str()) == 0);
  }
  ~InMail() {
    FUZZ_CHECK(::fchdir(back_) == 0);
    ::close(back_);
  }
  InMail(const InMail&) = delete;
  InMail& operator=(const InMail&) = delete;

 private:
  int back_;
};

}  // namespace

// pelna-unpack reads these formats in reader processes under RLIMIT_AS, where an allocation
// past the reader's memory (256 MiB) fails and the bundle is refused ("it needs more memory
// than ..."); here they are read in-process, so the allocator gives null for an allocation
// past that size as the limited reader's would, instead of ending the fuzzer (which takes
// any allocation past its memory limit for a fault).
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1:max_allocation_size_mb=256"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const pelna::unpack::Format format = pelna::unpack::formatOf(bytes.substr(0, 32));
  // The external tools' formats start programs; they are tested with the real tools.
  if (format == pelna::unpack::Format::arj || format == pelna::unpack::Format::arc ||
      format == pelna::unpack::Format::zoo) {
    return 0;
  }
  const std::string& dir = home();
  std::ofstream(dir + "/mail/inbound/00000001.mo0", std::ios::binary) << bytes;
  pelna::unpack::RunSettings settings;
  settings.limitMiB = 1;
  settings.entryCap = 200;
  settings.tmpdir = dir + "/tmp";
  settings.directory = dir + "/mail";
  settings.readHere = pelna::unpack::readArchive;
  const InMail here(dir + "/mail");
  std::string err;
  const int status = pelna::unpack::unpackRun({"inbound/*.*"}, settings, [&](const std::string& line) { err += line; });
  FUZZ_CHECK(status == 0 || status == 1);
  FUZZ_CHECK(status == 0 || err.find(": not unpacked: ") != std::string::npos || size == 0);
  // At most 20 dropped lines and a few more, each of a name cut at 80 bytes.
  FUZZ_CHECK(err.size() <= 8192);
  // Every line names the bundle and shows nothing unprintable.
  std::size_t start = 0;
  while (start < err.size()) {
    const std::size_t end = err.find('\n', start);
    FUZZ_CHECK(end != std::string::npos);
    FUZZ_CHECK(err.compare(start, 34, "pelna-unpack: inbound/00000001.mo0") == 0);
    for (std::size_t i = start; i < end; ++i) FUZZ_CHECK(err[i] >= 32 && err[i] < 127);
    start = end + 1;
  }
  // Only regular packets of plain names are left, within the bound, and only when the
  // bundle was unpacked.
  std::uintmax_t total = 0;
  for (const auto& e : fs::directory_iterator(dir + "/mail")) {
    const std::string name = e.path().filename().string();
    if (name == "inbound") continue;
    if (name == pelna::maildir::kJournal) {
      fs::remove(e.path());
      continue;
    }
    FUZZ_CHECK(status == 0);
    FUZZ_CHECK(pelna::unpack::isPlainPacketName(name));
    FUZZ_CHECK(fs::is_regular_file(fs::symlink_status(e.path())));
    total += fs::file_size(e.path());
    fs::remove(e.path());
  }
  FUZZ_CHECK(total <= (settings.limitMiB << 20));
  FUZZ_CHECK(fs::is_empty(dir + "/tmp"));
  return 0;
}
