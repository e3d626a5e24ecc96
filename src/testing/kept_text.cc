#include "testing/kept_text.h"

namespace pelna::testing {

void KeptText::write(std::string_view piece) { text += piece; }

}  // namespace pelna::testing
