// What a Sintegra run is given: the database and the output file, the company's data for
// registers 10 and 11, the month and the options bits (CSintegraR60's kOption*). The front end
// fills it from the export's arguments or the command line's options.
#pragma once

#include <cstdint>
#include <string>

namespace tv {

struct SintegraSettings {
  std::string mdbFile;
  std::string outFile;
  std::string companyName;
  std::string street;
  int32_t number = 0;
  std::string complement;
  std::string district;
  std::string postalCode;
  std::string city;
  std::string phone;
  std::string fax;
  std::string contact;
  int32_t year = 0;
  int32_t month = 0;
  int32_t options = 0;
};

}  // namespace tv
