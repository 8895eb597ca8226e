// The structural and cross-record rules of the EFD ICMS/IPI guide for the ECF records (C400
// family), applied to any EFD text: a full file, a block import file or a fragment of block C.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tv::efd {

struct CheckReport {
  std::vector<std::string> errors;    // "line N: ...": the validator would refuse the file
  std::vector<std::string> warnings;  // what the validator only warns about
  int lines = 0;
};

CheckReport CheckEfd(std::string_view text);

}  // namespace tv::efd
