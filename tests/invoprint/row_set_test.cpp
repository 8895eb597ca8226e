// The NF-e row set: field names, wrappers, and hostile XML.
#include <gtest/gtest.h>

#include "inv_support.h"
#include "nfe_reader.h"

namespace {

TEST(RowSet, LooksNamesUpCaseInsensitivelyAndRefusesNamesOutsideTheLayout) {
  auto rows = inv::ReadNfeFile(invtest::Fixture("nfe-4.00-nfeproc.xml"));
  EXPECT_EQ(rows->FieldText("TpNF"), "1");
  EXPECT_EQ(rows->FieldText("emit_Cnpj"), "00000000000191");
  EXPECT_EQ(rows->FieldText("IE2"), "55566677788");
  EXPECT_EQ(rows->FieldText("veicTransp_placa"), "ABC1D23");
  EXPECT_EQ(rows->FieldText("dest_CPF"), "");  // absent element
  try {
    rows->FieldText("emit_CNPJ_errado");
    FAIL() << "a name outside the layout must be an error";
  } catch (const inv::Error& e) {
    EXPECT_STREQ(e.what(), "cdsNotaFiscal: Field 'emit_CNPJ_errado' not found");
  }
  inv::RowSet& items = rows->Detail("det");
  EXPECT_EQ(items.FieldText("icms10_vbcst"), "100.50");
  EXPECT_EQ(items.FieldText("ICMS51_pDif"), "");  // every tag of every group is known
  EXPECT_EQ(items.FieldText("IPITrib_pIPI1"), "5.00");
  EXPECT_EQ(items.FieldText("vOutro1"), "2.25");
  EXPECT_THROW(items.FieldText("ICMS00_CSOSN"), inv::Error);
  inv::RowSet& vol = rows->Detail("vol");
  EXPECT_EQ(vol.RecordCount(), 2);
  vol.Next();
  EXPECT_EQ(vol.FieldText("esp"), "PALETE");
}

TEST(RowSet, FindsTheFirstInfNfeWhateverWrapsIt) {
  const char* wrappers[] = {
      "<enviNFe versao=\"4.00\"><idLote>1</idLote><NFe><infNFe Id=\"NFe1\"><ide><nNF>7</nNF></ide></infNFe></NFe>"
      "<NFe><infNFe Id=\"NFe2\"><ide><nNF>8</nNF></ide></infNFe></NFe></enviNFe>",
      "<a:x xmlns:a=\"urn:a\"><a:y><a:infNFe Id=\"NFe1\"><a:ide><a:nNF>7</a:nNF></a:ide></a:infNFe></a:y></a:x>",
  };
  for (const char* xml : wrappers) {
    auto rows = inv::ReadNfeBuffer(xml, "buffer");
    EXPECT_EQ(rows->FieldText("nNF"), "7") << xml;
    EXPECT_EQ(rows->FieldText("infNFe_Id"), "NFe1") << xml;
  }
}

TEST(RowSet, BoundsHostileInput) {
  // Deep nesting: no recursion over depth, and no NF-e found.
  std::string deep;
  for (int i = 0; i < 200000; ++i) deep += "<a>";
  EXPECT_THROW(inv::ReadNfeBuffer(deep, "deep"), inv::Error);
  std::string closed = deep;
  for (int i = 0; i < 200000; ++i) closed += "</a>";
  EXPECT_THROW(inv::ReadNfeBuffer(closed, "deep"), inv::Error);
  // Too many elements, too many rows, too many bytes.
  inv::NfeReadLimits small;
  small.max_elements = 1000;
  EXPECT_THROW(inv::ReadNfeBuffer(invtest::MinimalNfe(invtest::Items(300)), "items", small), inv::Error);
  small.max_elements = 1'000'000;
  small.max_rows = 50;
  try {
    inv::ReadNfeBuffer(invtest::MinimalNfe(invtest::Items(60)), "items", small);
    FAIL();
  } catch (const inv::Error& e) {
    EXPECT_STREQ(e.what(), "NF-e com linhas demais (itens, volumes, duplicatas ou lotes)");
  }
  small.max_file_bytes = 100;
  EXPECT_THROW(inv::ReadNfeBuffer(invtest::MinimalNfe(""), "big", small), inv::Error);
  // A very long text is cut to its field's size while reading.
  auto rows = inv::ReadNfeBuffer(invtest::MinimalNfe("", "<infAdic><infCpl>" + std::string(1 << 20, 'x') + "</infCpl></infAdic>"), "long");
  EXPECT_EQ(rows->FieldText("infCpl").size(), 5000u);
}

TEST(RowSet, RefusesAFileLargerThanTheLimit) {
  tvtest::TempDir dir;
  const std::string path = dir.File("huge.xml");
  invtest::WriteFile(path, invtest::MinimalNfe("", "<infAdic><infCpl>" + std::string(17u << 20, 'x') + "</infCpl></infAdic>"));
  try {
    inv::ReadNfeFile(path);
    FAIL();
  } catch (const inv::Error& e) {
    EXPECT_EQ(std::string(e.what()), "Arquivo XML grande demais para uma NF-e: " + path);
  }
}

TEST(RowSet, TheProtocolNumberComesFromTheProtNfeBesideTheNote) {
  tvtest::TempDir dir;
  invtest::WriteFile(dir.File("prefixed.xml"),
                     "<p:nfeProc xmlns:p=\"urn:p\"><p:NFe/><p:protNFe><p:infProt><p:nProt>135240001234567"
                     "</p:nProt></p:infProt></p:protNFe></p:nfeProc>");
  invtest::WriteFile(dir.File("broken.xml"), "<nfeProc><protNFe><infProt><nProt>1</nProt>");
  invtest::WriteFile(dir.File("deep.xml"), [] {
    std::string deep;
    for (int i = 0; i < 200000; ++i) deep += "<a>";
    return deep;
  }());
  const struct {
    std::string path;
    const char* expected;
  } cases[] = {
      {invtest::Fixture("nfe-4.00-nfeproc.xml"), "135150000000001"},
      {dir.File("prefixed.xml"), "135240001234567"},
      {invtest::Fixture("nfe-lots.xml"), ""},  // a bare NF-e has none
      {dir.File("broken.xml"), ""},
      {dir.File("deep.xml"), ""},
      {dir.File("absent.xml"), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(inv::ReadProtocolNumber(c.path), c.expected) << c.path;
}

}  // namespace
