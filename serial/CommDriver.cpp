/*
 * Copies the control string into the block unparsed; the settings stay untouched.
 */
#include "serial/CommDriver.h"

namespace qilfen {

void BuildCommDCB(const std::string& control, Dcb& dcb) { dcb.Control = control; }

}  // namespace qilfen
