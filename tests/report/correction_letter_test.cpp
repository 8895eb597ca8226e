// The printed correction letter (CC-e): read from its event file, with the note's names, and
// read back from the PDF's text.
#include <gtest/gtest.h>

#include <string>

#include "pdf_text.h"
#include "report/correction_letter.h"
#include "report/danfe.h"

namespace inv::report {
namespace {

const std::string kExamples = std::string(TEST_SOURCE_DIR) + "/examples/";

TEST(CorrectionLetterTest, TheLetterPrintsEveryFieldAndTheCorrectionInFull) {
  CorrectionLetter l;
  std::string error;
  ASSERT_TRUE(ReadCorrectionLetterFile(kExamples + "cce.xml", &l, &error)) << error;
  ASSERT_TRUE(AddNoteNames(kExamples + "NFe.xml", &l, &error)) << error;
  EXPECT_TRUE(l.registered);
  EXPECT_EQ(l.sequence, "1");
  std::string why;
  const auto t = LoadTemplate(BuiltinTemplatePath(kCorrectionLetterTemplateFile), &why);
  ASSERT_NE(t, nullptr) << why;
  const PreparedReport r = PrepareCorrectionLetter(*t, l);
  ASSERT_EQ(r.pages.size(), 1u);
  EXPECT_EQ(r.Find(0, "ChaveBarras")->barcodeValue, l.key);
  const std::string text = PdfPageTexts(r, true)[0];
  for (const std::string& expected :
       {std::string("CARTA DE CORREÇÃO ELETRÔNICA"), std::string("3524 1212 3456 7800 0195 5500 1000 0123 4512 3456 7899"),
        std::string("12.345.678/0001-95"), std::string("98.765.432/0001-98"), l.issuerName, l.recipientName,
        std::string("135240007654321"), std::string("10/12/2024 16:20:07"), std::string("10/12/2024 16:20:00"),
        std::string("135 - Evento registrado e vinculado a NF-e"), std::string("2 - HOMOLOGAÇÃO (SEM VALOR FISCAL)"),
        // the end of the correction and of the conditions, after their wrapping
        std::string("o peso bruto correto e de 148,500 kg."), std::string("III - a data de emissao ou de saida.")}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  }
}

TEST(CorrectionLetterTest, WhatIsNoCorrectionLetterIsRefused) {
  CorrectionLetter l;
  std::string error;
  // A cancellation event, a note, not XML; the note of another letter.
  EXPECT_FALSE(ReadCorrectionLetterFile(kExamples + "cancelamento.xml", &l, &error));
  EXPECT_NE(error.find("no correction letter"), std::string::npos) << error;
  EXPECT_FALSE(ReadCorrectionLetterFile(kExamples + "NFe.xml", &l, &error));
  EXPECT_FALSE(ReadCorrectionLetter("<evento", &l, &error));
  ASSERT_TRUE(ReadCorrectionLetter("<evento><infEvento><chNFe>1</chNFe><tpEvento>110110</tpEvento>"
                                   "<detEvento><xCorrecao>x</xCorrecao></detEvento></infEvento></evento>",
                                   &l, &error));
  EXPECT_FALSE(l.registered);  // no answer of the authority
  EXPECT_FALSE(AddNoteNames(kExamples + "NFe.xml", &l, &error));
  EXPECT_NE(error.find("not the note of this letter"), std::string::npos);
}

}  // namespace
}  // namespace inv::report
