// Test support for the DANFE NFC-e: a small NFC-e writer, the QR codes of a PNG read back with
// zbarimg, and a decoder of the ESC/POS stream (its text lines and QR payloads).
#pragma once

#include <cstdint>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "escpos.h"

namespace nfcetest {

constexpr char kKey[] = "41200323285089000185650010000013051817822496";
constexpr char kQr[] =
    "http://www.fazenda.pr.gov.br/nfce/qrcode?p=41200323285089000185650010000013051817822496|2|1|1|"
    "9D6AB4765658166993902F7F7C26FCD0965E328F";

struct Note {
  int items = 2;
  std::string tpAmb = "1";
  std::string tpEmis = "1";
  std::string dest;           // inner XML of <dest>, "" for none
  std::string pag = "<pag><detPag><tPag>01</tPag><vPag>50.00</vPag></detPag><vTroco>2.50</vTroco></pag>";
  std::string totals = "<vProd>47.50</vProd><vDesc>0.00</vDesc><vFrete>0.00</vFrete><vSeg>0.00</vSeg>"
                       "<vOutro>0.00</vOutro><vNF>47.50</vNF><vTotTrib>9.12</vTotTrib>";
  std::string supplement = std::string("<infNFeSupl><qrCode><![CDATA[") + kQr +
                           "]]></qrCode><urlChave>http://www.fazenda.pr.gov.br/nfce/consulta</urlChave></infNFeSupl>";
  std::string protStatus = "100";  // "" for no protNFe
  std::string after;                // after protNFe in the nfeProc (events)
  std::string infCpl = "Obrigado pela preferência";
};

inline std::string Xml(const Note& n) {
  std::string items;
  for (int i = 1; i <= n.items; ++i) {
    items += "<det nItem=\"" + std::to_string(i) + "\"><prod><cProd>" + std::to_string(100 + i) +
             "</cProd><xProd>Produto número " + std::to_string(i) +
             "</xProd><uCom>UN</uCom><qCom>2.0000</qCom><vUnCom>11.8750000000</vUnCom><vProd>23.75</vProd>"
             "</prod></det>";
  }
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\">"
      "<NFe><infNFe versao=\"4.00\" Id=\"NFe" + std::string(kKey) + "\"><ide><cUF>41</cUF><natOp>Venda</natOp>"
      "<mod>65</mod><serie>1</serie><nNF>1305</nNF><dhEmi>2020-03-11T15:32:17-03:00</dhEmi><tpNF>1</tpNF>"
      "<tpEmis>" + n.tpEmis + "</tpEmis><tpAmb>" + n.tpAmb + "</tpAmb></ide>"
      "<emit><CNPJ>23285089000185</CNPJ><xNome>Sorveteria Açaí Ltda</xNome><enderEmit><xLgr>Av. Central</xLgr>"
      "<nro>177</nro><xBairro>Centro</xBairro><xMun>Guaíra</xMun><UF>PR</UF></enderEmit><IE>9077361720</IE></emit>" +
      (n.dest.empty() ? "" : "<dest>" + n.dest + "</dest>") + items + "<total><ICMSTot>" + n.totals +
      "</ICMSTot></total><transp><modFrete>9</modFrete></transp>" + n.pag +
      (n.infCpl.empty() ? "" : "<infAdic><infCpl>" + n.infCpl + "</infCpl></infAdic>") + "</infNFe>" + n.supplement +
      "</NFe>";
  if (!n.protStatus.empty()) {
    xml += "<protNFe versao=\"4.00\"><infProt><tpAmb>" + n.tpAmb + "</tpAmb><chNFe>" + kKey +
           "</chNFe><dhRecbto>2020-03-11T15:32:20-03:00</dhRecbto><nProt>141200000160021</nProt><cStat>" +
           n.protStatus + "</cStat></infProt></protNFe>";
  }
  return xml + n.after + "</nfeProc>";
}

// The payloads of the QR codes in an image, in zbarimg's order; `ok` false when zbarimg did not run.
inline std::vector<std::string> ReadQrCodes(const std::string& png, bool* ok) {
  std::vector<std::string> out;
  // --raw prints each payload followed by a newline; a payload holds no newline here.
  FILE* p = ::popen(("zbarimg -q --raw " + png + " 2>/dev/null").c_str(), "r");
  *ok = p != nullptr;
  if (p == nullptr) return out;
  std::string all;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) all.append(buf, n);
  const int status = ::pclose(p);
  *ok = status != -1 && WIFEXITED(status) && WEXITSTATUS(status) != 127;
  size_t start = 0;
  for (size_t nl; (nl = all.find('\n', start)) != std::string::npos; start = nl + 1) {
    out.push_back(all.substr(start, nl - start));
  }
  if (start < all.size()) out.push_back(all.substr(start));
  return out;
}

// What an ESC/POS stream prints, read back: text lines (UTF-8) and QR payloads, per copy (a cut
// ends a copy), with the commands that set the code page, the QR's error level and module size.
struct Printed {
  struct Copy {
    std::vector<std::string> lines;
    std::vector<std::string> qr;
    int qrLevel = -1;   // '0'..'3' of function 69, as sent
    int qrModule = -1;  // dots
    bool cut = false;
  };
  std::vector<Copy> copies;
  int codePage = -1;
  std::string error;  // a byte the decoder does not know, with its offset
};

inline void AppendUtf8(std::string* out, char32_t c) {
  if (c < 0x80) {
    *out += static_cast<char>(c);
  } else if (c < 0x800) {
    *out += static_cast<char>(0xC0 | (c >> 6));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out += static_cast<char>(0xE0 | (c >> 12));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

inline Printed DecodeEscPos(const std::string& s) {
  Printed p;
  p.copies.emplace_back();
  std::string line;
  auto page = inv::escpos::CodePage::k860;
  std::string stored;
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    auto need = [&](size_t n) { return i + n <= s.size(); };
    if (b == 0x0A) {
      p.copies.back().lines.push_back(line);
      line.clear();
      ++i;
    } else if (b == 0x1B && need(2) && s[i + 1] == '@') {
      i += 2;
    } else if (b == 0x1B && need(3) && (s[i + 1] == 'a' || s[i + 1] == 'E')) {
      i += 3;
    } else if (b == 0x1B && need(3) && s[i + 1] == 't') {
      p.codePage = static_cast<unsigned char>(s[i + 2]);
      page = p.codePage == inv::escpos::CodePageNumber(inv::escpos::CodePage::k850) ? inv::escpos::CodePage::k850
                                                                                      : inv::escpos::CodePage::k860;
      i += 3;
    } else if (b == 0x1D && need(5) && s[i + 1] == '(' && s[i + 2] == 'k') {
      const size_t n = static_cast<unsigned char>(s[i + 3]) | (static_cast<unsigned char>(s[i + 4]) << 8);
      if (!need(5 + n) || n < 3 || s[i + 5] != '1') {
        p.error = "bad GS ( k at " + std::to_string(i);
        return p;
      }
      const std::string args = s.substr(i + 6, n - 1);  // function and parameters
      if (args[0] == 'E') p.copies.back().qrLevel = args[1];
      if (args[0] == 'C') p.copies.back().qrModule = static_cast<unsigned char>(args[1]);
      if (args[0] == 'P') stored = args.substr(2);
      if (args[0] == 'Q') p.copies.back().qr.push_back(stored);
      i += 5 + n;
    } else if (b == 0x1D && need(4) && s[i + 1] == 'V' && s[i + 2] == 'B') {
      if (!line.empty()) p.copies.back().lines.push_back(line);
      line.clear();
      p.copies.back().cut = true;
      p.copies.emplace_back();
      i += 4;
    } else if (b < 0x20) {
      p.error = "unknown control byte " + std::to_string(b) + " at " + std::to_string(i);
      return p;
    } else {
      AppendUtf8(&line, inv::escpos::DecodeChar(b, page));
      ++i;
    }
  }
  if (p.copies.back().lines.empty() && p.copies.back().qr.empty() && !p.copies.back().cut && line.empty()) {
    p.copies.pop_back();
  }
  return p;
}

}  // namespace nfcetest
