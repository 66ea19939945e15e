// The answer files of the differential tests, made from the conversion's
// rules: every kind of line at lengths near each limit, records at the
// string space's end, and mail-merge files of one and two gathered writes.
#pragma once

#include <string>
#include <vector>

namespace varno::testing {

std::vector<std::string> DifferentialCorpus();

}  // namespace varno::testing
