// pelna-unpack on its own, in temporary mail directories.

#include <gtest/gtest.h>

namespace pelna {
namespace {}  // namespace
}  // namespace pelna
