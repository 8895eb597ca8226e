// What the printer does not know: the tax classification (CST of ICMS and CFOP) of each partial
// totalizer of a Reduction Z. A text file of KEY=CST CFOP [description] lines:
//
//   T=000 5102            every ICMS rate without a line of its own
//   T02=020 5102 18% com base reduzida    the ICMS rate in the printer's position 02
//   S=041 5933            every ISSQN rate; S01..S16 by position
//   F1=060 5405  I1=040 5102  N1=041 5102  FS1= IS1= NS1= (ISSQN substitution, exempt, not taxed)
//
// The description of a position line tells two totalizers of one rate apart in the file. The file
// is read line by line by the command line; each line goes to Set.
#pragma once

#include <map>
#include <string>

namespace tv::efd {

struct TaxClass {
  std::string cst;          // three digits
  std::string cfop;         // four digits, starting with 5
  std::string description;  // optional
};

class TaxMap {
 public:
  // The customary classification: T 000/5102, F1 060/5405, I1 040/5102, N1 041/5102, and the
  // ISSQN totalizers 041/5933 (services under the municipal tax, no ICMS).
  static TaxMap Defaults();
  // Sets the class of a key from "CST CFOP [description]"; answers "" or why it is refused.
  std::string Set(const std::string& key, const std::string& value);
  // The defaults as a file a user can start from.
  static std::string DefaultsText();

  // The class of a totalizer: kind 'T' or 'S' with the printer's position (1..16), or a fixed
  // cell "F1", "I1", "N1", "FS1", "IS1", "NS1" (position 0).
  const TaxClass& Of(char kind, int position) const;
  const TaxClass& Of(const std::string& fixedCell) const;

 private:
  std::map<std::string, TaxClass> classes_;
};

}  // namespace tv::efd
