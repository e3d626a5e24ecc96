#pragma once
// Hostile bundles that pelna-unpack alone and a whole pelna run both meet, each built once,
// with what each program must make of it.
//
// Both harnesses lay the mail directory out alike: t/mail/inbound holds the bundle beside a
// good one (00000001.mo0), t/tmp is TMPDIR, t/src is the fixtures' scratch, and t/secret is
// a file of the sysop's outside the mail directory.

#include <functional>
#include <string>
#include <vector>

#include "testing/test_support.h"

namespace pelna::testing {

/// Where each row's fixture writes its bundle.
inline const std::string kHostileBundle = "mail/inbound/00000002.mo0";
/// The echomail area of the hostile bundles' packets.
inline const std::string kHostileArea = "OTRA";

/// What pelna-unpack, run alone on inbound/*.*, does with a hostile bundle.
struct HostileAlone {
  int status;                       ///< its exit status
  std::string err;                  ///< its whole standard error
  std::vector<std::string> placed;  ///< the packets it places of the bundle, sorted
};

/// What a whole pelna run does with a hostile bundle.
struct HostileRun {
  int status;       ///< its exit status
  std::string err;  ///< its whole standard error
  float counted;    ///< messages of kHostileArea in its report
};

/// One hostile bundle and what each program must make of it.
struct HostileInbound {
  const char* name;
  const char* tool;                          ///< a program the fixture needs, or ""
  std::function<void(const TempDir&)> make;  ///< writes kHostileBundle under t (and more)
  std::vector<std::string> env;              ///< more of both programs' environment
  HostileAlone alone;
  HostileRun run;
};

/// The hostile bundles that both programs' tests run.
std::vector<HostileInbound> hostileInbounds();

}  // namespace pelna::testing
